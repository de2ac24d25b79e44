/*
 * Registers the run-wide test environment with GoogleTest during static initialization.
 */
#include "tg_test_support.h"

TgDataDir* TgEnvironment::data_ = nullptr;

namespace {
// GoogleTest takes ownership of the environment and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new TgEnvironment);
}
