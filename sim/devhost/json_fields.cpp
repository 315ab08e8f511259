#include "devhost/json_fields.h"

namespace devhost {

namespace {

bool is_kind(const cJSON *item, json_kind_e kind) {
  switch (kind) {
    case json_kind_e::any: return true;
    case json_kind_e::text: return cJSON_IsString(item) && item->valuestring;
    case json_kind_e::number: return cJSON_IsNumber(item);
    case json_kind_e::boolean: return cJSON_IsBool(item);
    case json_kind_e::list: return cJSON_IsArray(item);
    case json_kind_e::object: return cJSON_IsObject(item);
  }
  return false;
}

const char *kind_name(json_kind_e kind) {
  switch (kind) {
    case json_kind_e::text: return "a text";
    case json_kind_e::number: return "a number";
    case json_kind_e::boolean: return "true or false";
    case json_kind_e::list: return "a list";
    case json_kind_e::object: return "an object";
    case json_kind_e::any: break;
  }
  return "something";
}

}  // namespace

bool check_fields(const cJSON *object, std::initializer_list<json_field_s> fields, const std::string &where,
                  std::string &error) {
  const std::string prefix = where.empty() ? std::string() : where + ": ";
  for (const json_field_s &field : fields) {
    const cJSON *value = cJSON_GetObjectItemCaseSensitive(object, field.key);
    if (!value) continue;
    const std::string name = std::string("\"") + field.key + "\"";
    if (!is_kind(value, field.kind)) {
      error = prefix + name + " must be " + kind_name(field.kind);
      return false;
    }
    if (field.kind != json_kind_e::list) continue;
    int index = 0;
    const cJSON *element = nullptr;
    cJSON_ArrayForEach(element, value) {
      if (!is_kind(element, field.item)) {
        error = prefix + name + "[" + std::to_string(index) + "] must be " + kind_name(field.item);
        return false;
      }
      ++index;
    }
  }
  return true;
}

}  // namespace devhost
