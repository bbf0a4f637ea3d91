#pragma once
// The DOS numbers in which every platform reports a failed call (OsError, support/platform.h):
// the system errors, and the device errors of the critical-error condition.

#include <cstdint>

namespace dos_errors {

inline constexpr std::int16_t kInvalidFunction = 1;
inline constexpr std::int16_t kFileNotFound = 2;
inline constexpr std::int16_t kPathNotFound = 3;
inline constexpr std::int16_t kTooManyOpenFiles = 4;
inline constexpr std::int16_t kAccessDenied = 5;
inline constexpr std::int16_t kInvalidHandle = 6;
inline constexpr std::int16_t kInvalidAccessCode = 12;
inline constexpr std::int16_t kNotSameDevice = 17;
// DOS numbers its device failures as system errors from 19 to 31 (19 + the device error).
inline constexpr std::int16_t kFirstDeviceSystemError = 19;
inline constexpr std::int16_t kLastDeviceSystemError = 31;
inline constexpr std::int16_t kSharingViolation = 32;
inline constexpr std::int16_t kLockViolation = 33;
// What DOS 2 callers get for any error after 31.
inline constexpr std::int16_t kLaterError = 33;
inline constexpr std::int16_t kFileExists = 80;

// Device errors of the critical-error condition.
inline constexpr std::int16_t kWriteProtected = 0;
inline constexpr std::int16_t kUnitNotRecognised = 1;
inline constexpr std::int16_t kDriveNotReady = 2;
inline constexpr std::int16_t kGeneralFailure = 12;

}  // namespace dos_errors
