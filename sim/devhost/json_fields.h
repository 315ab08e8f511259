// Checks of the kinds of a JSON object's fields, for the readers of the scenario file: a field
// of the wrong kind is an error that names the field, not a field taken as absent.
#pragma once

#include <cJSON.h>

#include <initializer_list>
#include <string>

namespace devhost {

enum class json_kind_e { any, text, number, boolean, list, object };

struct json_field_s {
  const char *key;
  json_kind_e kind;
  json_kind_e item = json_kind_e::any;  // for a list: the kind of every element
};

// True when each listed field that `object` has is of its kind (absent fields are fine). Else
// false with `error` = "<where>: \"<key>\" must be <kind>" (for an element: "\"<key>\"[<i>]");
// without a where the message starts at the field.
bool check_fields(const cJSON *object, std::initializer_list<json_field_s> fields, const std::string &where,
                  std::string &error);

}  // namespace devhost
