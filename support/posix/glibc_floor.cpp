// The released Linux programs link the C++ runtime in and take from the machine only its C
// library, and of that only what glibc 2.17 already had: so they start on any distribution of
// the last ten years (Debian 8, CentOS 7, Raspberry Pi OS of any age), not only on the one
// they were built on.
//
// Built against a newer glibc, a program asks for the newest version of a few symbols: the
// start-up code's __libc_start_main (2.34), stat, lstat and fstat (2.33), renameat2 (2.28),
// and inside the static C++ runtime and unwinder pthread_once and __pthread_key_create (2.34),
// _dl_find_object (2.35), __libc_single_threaded (2.32), getentropy (2.25), arc4random
// (2.36). The link redirects each of those references here (ld --wrap, see CMakeLists.txt),
// and these stand-ins reach the same service through what 2.17 exports. Every glibc since
// keeps those old versions, so the programs behave the same on a new system.
//
// Linked into the four programs only, never into a library or a test.

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// The oldest version of each symbol that the architecture's glibc has: 2.2.5 on x86-64, 2.17
// (its first) on ARM64. The stat functions of those glibcs take the layout's version number.
#if defined(__x86_64__)
#define VS_GLIBC_BASE "GLIBC_2.2.5"
constexpr int kStatVersion = 1;
#elif defined(__aarch64__)
#define VS_GLIBC_BASE "GLIBC_2.17"
constexpr int kStatVersion = 0;
#else
#error "glibc_floor.cpp knows the oldest glibc symbols of x86-64 and ARM64 only"
#endif

#define VS_OLD_SYMBOL(local, name) __asm__(".symver " #local "," #name "@" VS_GLIBC_BASE)

using MainFunction = int (*)(int, char**, char**);
using InitFunction = void (*)(int, char**, char**);

extern "C" {

int vs_old_libc_start_main(MainFunction main, int argc, char** argv, InitFunction init,
                           void (*fini)(), void (*rtldFini)(), void* stackEnd);
int vs_old_xstat(int version, const char* path, struct stat* status);
int vs_old_lxstat(int version, const char* path, struct stat* status);
int vs_old_fxstat(int version, int descriptor, struct stat* status);
// Before 2.34 these two lived in libpthread, which the programs do not load: weak, they are
// then absent (null), and the program, which starts no thread, does without.
int vs_old_pthread_once(pthread_once_t* once, void (*routine)()) __attribute__((weak));
int vs_old_pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) __attribute__((weak));
VS_OLD_SYMBOL(vs_old_libc_start_main, __libc_start_main);
VS_OLD_SYMBOL(vs_old_xstat, __xstat);
VS_OLD_SYMBOL(vs_old_lxstat, __lxstat);
VS_OLD_SYMBOL(vs_old_fxstat, __fxstat);
VS_OLD_SYMBOL(vs_old_pthread_once, pthread_once);
VS_OLD_SYMBOL(vs_old_pthread_key_create, __pthread_key_create);

// The program's constructors, as the linker lays them out.
extern InitFunction __init_array_start[] __attribute__((visibility("hidden")));
extern InitFunction __init_array_end[] __attribute__((visibility("hidden")));
void _init();

}  // extern "C"

namespace {

// The start-up code of a new glibc passes no constructor function: the new __libc_start_main
// finds the constructors itself. The old one runs only the function it is given (every glibc
// still runs a non-null one, and then only that), so it is given this.
void RunConstructors(int argc, char** argv, char** environment) {
  _init();
  const std::ptrdiff_t count = __init_array_end - __init_array_start;
  for (std::ptrdiff_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, environment);
}

struct FoundObject {
  std::uintptr_t pc;
  dl_find_object* result;
  bool found;
};

int FindObjectOfPc(dl_phdr_info* info, std::size_t, void* data) {
  FoundObject& search = *static_cast<FoundObject*>(data);
  std::uintptr_t start = UINTPTR_MAX, end = 0;
  bool holds = false;
  const void* ehFrame = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_GNU_EH_FRAME) ehFrame = reinterpret_cast<const void*>(from);
    if (segment.p_type != PT_LOAD) continue;
    if (from < start) start = from;
    if (from + segment.p_memsz > end) end = from + segment.p_memsz;
    if (search.pc >= from && search.pc < from + segment.p_memsz) holds = true;
  }
  if (!holds) return 0;
  *search.result = dl_find_object{};
  search.result->dlfo_map_start = reinterpret_cast<void*>(start);
  search.result->dlfo_map_end = reinterpret_cast<void*>(end);
  search.result->dlfo_eh_frame = const_cast<void*>(ehFrame);
  search.found = true;
  return 1;
}

// Fills a buffer from the kernel's random source (Linux 3.17 and later).
int FillRandom(void* buffer, std::size_t length) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const long got = syscall(SYS_getrandom, at, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    at += got;
    length -= static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace

extern "C" {

int __wrap___libc_start_main(MainFunction main, int argc, char** argv, InitFunction, void (*)(),
                             void (*rtldFini)(), void* stackEnd) {
  return vs_old_libc_start_main(main, argc, argv, RunConstructors, nullptr, rtldFini, stackEnd);
}

int __wrap_stat(const char* path, struct stat* status) {
  return vs_old_xstat(kStatVersion, path, status);
}
int __wrap_lstat(const char* path, struct stat* status) {
  return vs_old_lxstat(kStatVersion, path, status);
}
int __wrap_fstat(int descriptor, struct stat* status) {
  return vs_old_fxstat(kStatVersion, descriptor, status);
}

// The system call itself (Linux 3.15 and later, glibc's function only since 2.28). An older
// kernel says ENOSYS, which the platform meets with a hard link.
int __wrap_renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                     unsigned int flags) {
  return static_cast<int>(syscall(SYS_renameat2, fromDirectory, from, toDirectory, to, flags));
}

int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
  if (vs_old_pthread_once != nullptr) return vs_old_pthread_once(once, routine);
  // No thread library loaded: this process has one thread.
  if (*once == PTHREAD_ONCE_INIT) {
    *once = PTHREAD_ONCE_INIT + 1;
    routine();
  }
  return 0;
}

int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  if (vs_old_pthread_key_create != nullptr) return vs_old_pthread_key_create(key, destructor);
  return ENOSYS;
}

// The unwinder's look-up of the loaded object that holds an address, through dl_iterate_phdr
// as before 2.35.
int __wrap__dl_find_object(void* pc, dl_find_object* result) {
  FoundObject search{reinterpret_cast<std::uintptr_t>(pc), result, false};
  dl_iterate_phdr(FindObjectOfPc, &search);
  return search.found ? 0 : -1;
}

// Whether the process is known to have a single thread: never claimed, so the C++ runtime
// always takes its thread-safe paths.
char __wrap___libc_single_threaded = 0;

// std::random_device's sources; the programs construct none, but the runtime links them.
int __wrap_getentropy(void* buffer, std::size_t length) {
  if (length > 256) {
    errno = EIO;
    return -1;
  }
  return FillRandom(buffer, length);
}

std::uint32_t __wrap_arc4random() {
  std::uint32_t value = 0;
  if (FillRandom(&value, sizeof value) == 0) return value;
  return static_cast<std::uint32_t>(getpid()) * 2654435761u;
}

}  // extern "C"
