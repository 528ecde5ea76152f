#include "app/window_session.hpp"
#include <gtest/gtest.h>
TEST(WindowSession, Placeholder) {}
