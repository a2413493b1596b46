// Leaks one block on purpose, allocated in a function that only the
// suppressions file beside this program's check names: LeakSanitizer fails
// the program (exit status 23) unless it has read that file, and stops it at
// once when it cannot parse its options.

#include <cstdlib>

namespace {
void *volatile g_block = nullptr;
} // namespace

extern "C" __attribute__((noinline)) void tavro_leaks_on_purpose()
{
    g_block = std::malloc(32);
    g_block = nullptr;
}

int main()
{
    tavro_leaks_on_purpose();
    return 0;
}
