#pragma once
// The file calls of the Windows platform, reached through one table so that a test can make
// any of them fail with any Windows error code (SetLastError) and check what the platform and
// the file layer make of it. The platform never calls these functions by their own names; it
// calls them through Win32Calls(). Only the calls whose failure the program reports are here:
// the clock, the console and the process calls go to the system directly.

#include <windows.h>

struct Win32SystemCalls {
  HANDLE(WINAPI* createFile)
  (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD flags, HANDLE model);
  BOOL(WINAPI* closeHandle)(HANDLE handle);
  BOOL(WINAPI* readFile)
  (HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
  BOOL(WINAPI* writeFile)
  (HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped);
  BOOL(WINAPI* setFilePointerEx)
  (HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER reached, DWORD method);
  BOOL(WINAPI* setEndOfFile)(HANDLE handle);
  DWORD(WINAPI* getFileType)(HANDLE handle);
  BOOL(WINAPI* getFileAttributesEx)(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information);
  BOOL(WINAPI* deleteFile)(LPCWSTR name);
  BOOL(WINAPI* moveFileEx)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* createDirectory)(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
  BOOL(WINAPI* removeDirectory)(LPCWSTR name);
  BOOL(WINAPI* lockFileEx)
  (HANDLE handle, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped);
  BOOL(WINAPI* unlockFileEx)
  (HANDLE handle, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED overlapped);
  HANDLE(WINAPI* findFirstFile)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* findNextFile)(HANDLE search, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* findClose)(HANDLE search);
};

// The calls the platform makes now: the real ones unless a test has replaced them.
const Win32SystemCalls& Win32Calls();
// The system's own calls, for a test to copy and change one of.
const Win32SystemCalls& Win32RealCalls();
// For tests: the platform makes the calls of *calls from now on (the table must outlive its
// use); nullptr goes back to the real calls.
void Win32ReplaceCalls(const Win32SystemCalls* calls);
