#include <gtest/gtest.h>
TEST(Sftp, Placeholder) {}
