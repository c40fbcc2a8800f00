/*
 * Checks the loading, data and error forms of an async value, using an optional string as payload
 * so that data holding nothing can be told from no data. Reading the value outside the data form
 * must throw, while the pointer accessor answers null.
 */
#include "app/core/runtime/async_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/runtime/errors.h"

namespace talpex {
namespace async_value_test {
namespace {

using Value = AsyncValue<std::optional<std::string>>;

TEST(AsyncValueTest, EachFormAnswersOnlyForItself) {
  auto loading = Value::loading();
  auto none = Value::data(std::nullopt);
  auto some = Value::data(std::string("plan"));
  auto failed = Value::error(std::make_exception_ptr(Error("down")));

  EXPECT_TRUE(loading.isLoading());
  EXPECT_EQ(none.kind(), Value::Kind::data);
  EXPECT_EQ(none.value(), std::nullopt);  // data holding none is still data
  EXPECT_EQ(some.value(), "plan");
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(failed.errorText(), "Exception: down");
  EXPECT_THROW(std::rethrow_exception(failed.failure()), Error);

  // Null means there is no data at all; a data form holding nullopt is covered by value() above.
  EXPECT_EQ(loading.valueOrNull(), nullptr);
  EXPECT_EQ(failed.valueOrNull(), nullptr);
  EXPECT_EQ(some.failure(), nullptr);
  EXPECT_EQ(some.errorText(), "");
}

TEST(AsyncValueTest, ValueOfALoadingOrErrorFormIsABadState) {
  try {
    (void)Value::loading().value();
    FAIL() << "no throw";
  } catch (const StateError& e) {
    // The message names the form the value was in, here loading.
    EXPECT_EQ(e.text(), "Bad state: AsyncValue is loading");
  }
  auto failed = Value::error(std::make_exception_ptr(std::runtime_error("x")), "shown text");
  EXPECT_EQ(failed.errorText(), "shown text");  // a given text wins over the failure's own
  EXPECT_THROW((void)failed.value(), StateError);
}

}  // namespace
}  // namespace async_value_test
}  // namespace talpex
