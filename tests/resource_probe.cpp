// Test-only program that carries generated resources; it only has to start.
#include <cstdio>

int main()
{
    std::puts("probe ok");
    return 0;
}
