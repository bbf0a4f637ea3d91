#pragma once
// The texts of the banner's three bars, for the console and for the start-up check of the
// processor level, which draws its report with nothing of the C++ library.

inline constexpr char kBannerTitle[] = "Vardel Statistic Output Screen Generator";
inline constexpr char kBannerVersion[] =
    "Version 1.0 - made by its own developers as a free tool for BBS sysops";
inline constexpr char kBannerSupport[] =
    "For setup and help, read the README file that comes with the program";
