#pragma once
// Read before anything else by every user of src/sync: glibc declares a global
// function sync(), and a namespace cannot share that name. Declaring it here as
// posix_sync() leaves the name free; later #include <unistd.h> are no-ops.
#define sync posix_sync
#include <unistd.h>
#undef sync
