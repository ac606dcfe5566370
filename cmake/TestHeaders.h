// What nearly every test file includes, compiled once per build (see
// Testing.cmake): GoogleTest, GoogleMock and the standard headers the tests use most.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
