/* The floor under a typical run: a program that starts and ends at once.
   bench/run links it as the tool is linked (a static PIE), so that what the
   tool takes beyond it is the tool's own work. */
int main(void) {
    return 0;
}
