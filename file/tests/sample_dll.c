/* A library image for the end-to-end tests: one that the system does not
   count as a runnable program. */
__declspec(dllexport) int SampleValue(void)
{
    return 42;
}
