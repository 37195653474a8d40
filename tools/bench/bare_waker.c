/* The floor of the at-rest benchmark: a program that does nothing but wake
 * every 250 ms, as the engine's ticker does, so that the CPU time and the
 * context switches of the program can be read against the least that any
 * such wake-up costs on the same machine in the same minute. */
#include <errno.h>
#include <time.h>

int main(void) {
    const struct timespec period = {0, 250 * 1000 * 1000};
    for (;;) {
        struct timespec left = period;
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
}
