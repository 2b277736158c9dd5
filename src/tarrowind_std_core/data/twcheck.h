#pragma once
// Always-on precondition check: prints the failed condition's text and stops the program in
// every build type (unlike assert, which NDEBUG removes).

namespace tw {
[[noreturn]] void checkFailed(const char* condition, const char* file, int line);
}

#define TW_CHECK(cond) ((cond) ? static_cast<void>(0) : ::tw::checkFailed(#cond, __FILE__, __LINE__))
