// The hand-written JSON strings of message pages must read exactly as nlohmann::json writes them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/json_writer.hpp"

namespace {

std::string written(std::string_view text) {
  std::string out = "x";  // appends, never replaces
  solva::http::append_json_string(out, text);
  return out.substr(1);
}

TEST(JsonWriter, WritesStringsAsNlohmannJsonDoes) {
  const std::string specials[] = {"\"", "\\", "\n", "\r", "\t", "\b", "\f", std::string(1, '\0'), "\x01", "\x1f",
                                  "\x7f", " ", "é", "€", "😀", "/"};
  // Every special character at every offset of texts that span several eight-byte words, alone and in pairs.
  for (const auto& special : specials) {
    for (std::size_t length = 0; length <= 20; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text = std::string(length, 'a');
        text.insert(at, special);
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(written(text), nlohmann::json(text).dump());
        std::string twice = text + std::string(at, 'b') + special;
        EXPECT_EQ(written(twice), nlohmann::json(twice).dump());
      }
    }
  }
  EXPECT_EQ(written(""), R"("")");
  const std::string sentence = "Mensagem de carga com um texto de tamanho comum para uma conversa.";
  EXPECT_EQ(written(sentence), nlohmann::json(sentence).dump());
}

}  // namespace
