// Names for the cases of parameterised tests, made from the cases' own fields.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// text as a test-name piece: letters and digits kept, every run of other characters one '_', no
// '_' at either end, at most max_length characters; "empty" for text without letters or digits.
std::string test_name_from(std::string_view text, std::size_t max_length = 60);

}  // namespace test_support
