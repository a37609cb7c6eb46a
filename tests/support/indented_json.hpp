#pragma once

#include <string>

#include "models/json_forms.hpp"

namespace marvento::testing {

// A record in the form the stores write their files in, by the writer they use.
template <class T>
std::string indented_json(const T& value) {
  std::string out;
  append_json_indented(out, value);
  return out;
}

}  // namespace marvento::testing
