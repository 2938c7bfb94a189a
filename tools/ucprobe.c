/*
 * ucprobe: tells a start script whether its argument is the process tag
 * "ZELV_UC_PROCESS": prints 1 when it is, -2 when it is not, -1 without an
 * argument. Always exits 0. Links the C library alone.
 */
#include <stdio.h>
#include <string.h>

static const char kTag[] = "ZELV_UC_PROCESS";

int main(int argc, char** argv) {
    int answer;

    if (argc < 2)
        answer = -1;
    else if (strncmp(argv[1], kTag, sizeof(kTag)) == 0) /* the end too */
        answer = 1;
    else
        answer = -2;
    printf("%d\n", answer);
    return 0;
}
