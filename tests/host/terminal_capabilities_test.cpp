// tests/host/terminal_capabilities_test.cpp - terminal types from the real terminfo database,
// cursor addressing forms, and glyphs and keys in the locale's character set.
#include "host/terminal/terminal_capabilities.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/host_locale.h"
#include "host/keyboard/key_decoder.h"
#include "host/terminal/terminal_description.h"
#include "platform/cp437.h"

namespace destain::host {
namespace {

constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";

CursorAddressing addressing(std::string prefix, std::string separator, std::string suffix,
                            bool columnFirst, int origin) {
  return {std::move(prefix), std::move(separator), std::move(suffix), columnFirst, origin};
}

TEST(CursorAddressing, DecimalFormsParseAndOthersDoNot) {
  struct Case {
    const char* what;
    const char* cup;
    std::optional<CursorAddressing> expected;
  };
  const Case cases[] = {
      {"ANSI", "\x1b[%i%p1%d;%p2%dH", addressing("\x1b[", ";", "H", false, 1)},
      {"padding dropped", "\x1b[%i%p1%d;%p2%dH$<5>", addressing("\x1b[", ";", "H", false, 1)},
      {"0-based, column first, %% literal", "\x1b&a%p2%dc%p1%d%%Y",
       addressing("\x1b&a", "c", "%Y", true, 0)},
      {"binary coordinates", "\x1bY%p1%' '%+%c%p2%' '%+%c", std::nullopt},
      {"one coordinate twice", "\x1b[%i%p1%d;%p1%dH", std::nullopt},
      {"one coordinate only", "\x1b[%i%p1%dH", std::nullopt},
      {"unterminated padding", "\x1b[%i%p1%d;%p2%dH$<5", std::nullopt},
      {"none", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCursorAddressing(c.cup), c.expected) << c.what;
  }
}

// The sequences each terminal type gets, from this machine's terminfo database.
TEST(TerminalDescription, EachTypeGetsItsOwnSequences) {
  const TerminalCapabilities ansi = ansiCapabilities();
  struct Case {
    const char* type;
    const char* hide;
    const char* show;
    const char* block;
    const char* underline;
    const char* defaultStyle;  // given back at the end
    const char* endShow;       // the cursor shown at the end
    int colours;
  };
  const Case cases[] = {
      // Se would set a steady block and cnorm's ?12l a steady cursor: the user's own come back.
      {"xterm-256color", "\x1b[?25l", "\x1b[?12l\x1b[?25h", "\x1b[2 q", "\x1b[4 q", "\x1b[0 q",
       "\x1b[?25h", 256},
      {"tmux-256color", "\x1b[?25l", "\x1b[34h\x1b[?25h", "\x1b[2 q", "\x1b[4 q", "\x1b[0 q",
       "\x1b[34h\x1b[?25h", 256},
      // No cursor styles: cnorm is given back whole, the Linux console's cursor shape included.
      {"linux", "\x1b[?25l\x1b[?1c", "\x1b[?25h\x1b[?0c", "", "", "", "\x1b[?25h\x1b[?0c", 8},
      {"vt100", "", "", "", "", "", "", -1},
      {"destain-unknown-terminal", "\x1b[?25l", "\x1b[?25h", "\x1b[2 q", "\x1b[4 q", "\x1b[0 q",
       "\x1b[?25h", 16},
      {"", "\x1b[?25l", "\x1b[?25h", "\x1b[2 q", "\x1b[4 q", "\x1b[0 q", "\x1b[?25h", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::optional<TerminalCapabilities> got = describeTerminal(c.type);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->cursorAddressing, ansi.cursorAddressing) << "vt100's padding is dropped too";
    EXPECT_EQ(got->hideCursor, c.hide);
    EXPECT_EQ(got->showCursor, c.show);
    EXPECT_EQ(got->blockCursor, c.block);
    EXPECT_EQ(got->underlineCursor, c.underline);
    EXPECT_EQ(got->defaultCursor, c.defaultStyle);
    EXPECT_EQ(got->endShowCursor, c.endShow);
    EXPECT_EQ(got->colours, c.colours);
  }
  ASSERT_TRUE(describeTerminal(nullptr).has_value());
  EXPECT_EQ(describeTerminal(nullptr)->colours, 16);
  // No cursor addressing at all: no screen can be drawn there.
  EXPECT_FALSE(describeTerminal("dumb").has_value());
}

// Latin-1 as a test encoder: code points below 256 are their own byte.
std::optional<std::string> latin1(char32_t codePoint) {
  if (codePoint >= 0x100) return std::nullopt;
  return std::string(1, static_cast<char>(codePoint));
}

TEST(GlyphEncoding, LocaleGlyphWhereItHasOneElseTheLookAlike) {
  const GlyphEncoding glyphs = encodeGlyphs(latin1);
  struct Case {
    std::uint8_t byte;
    std::string bytes;
  };
  const Case cases[] = {
      {0x41, "A"},    {0x00, " "}, {0x82, "\xE9"},  // é
      {0x14, "\xB6"},                               // ¶
      {0xFF, "\xA0"},                               // no-break space
      {0x01, "o"},    {0xC4, "-"}, {0x9E, "P"},     // ☺ ─ ₧: not in Latin-1
  };
  for (const Case& c : cases) EXPECT_EQ(glyphs[c.byte].view(), c.bytes) << int(c.byte);

  // A set whose bytes a terminal would act on (ESC, a C1 control) or that is too long is not
  // drawn in it.
  const GlyphEncoding unsafe = encodeGlyphs([](char32_t codePoint) -> std::optional<std::string> {
    if (codePoint == U'\u263A') return std::string("\x1b(0a");
    if (codePoint == U'\u00E9') return std::string("\x85");
    if (codePoint == U'\u2500') return std::string("-----");
    if (codePoint == U'\u2302') return std::string();
    return latin1(codePoint);
  });
  EXPECT_EQ(unsafe[0x01].view(), "o");
  EXPECT_EQ(unsafe[0x82].view(), "e");
  EXPECT_EQ(unsafe[0xC4].view(), "-");
  EXPECT_EQ(unsafe[0x7F].view(), "^");
}

// Sets LC_ALL for the test's lifetime; the C library's own locale is never changed.
class LocaleEnvironment {
 public:
  explicit LocaleEnvironment(const char* name) {
    if (const char* old = std::getenv("LC_ALL")) previous_ = old;
    setenv("LC_ALL", name, 1);
  }
  ~LocaleEnvironment() {
    if (previous_) {
      setenv("LC_ALL", previous_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  std::optional<std::string> previous_;
};

bool localeInstalled(const char* name) {
  locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  freelocale(locale);
  return true;
}

TEST(LocaleCharacters, Utf8KeepsTheUtf8GlyphsAndKeys) {
  LocaleEnvironment environment("C.UTF-8");
  const LocaleCharacters characters = localeCharacters();
  EXPECT_EQ(characters.glyphs[0x01].view(), "\u263A");
  EXPECT_EQ(characters.glyphs[0xC4].view(), "\u2500");
  EXPECT_FALSE(characters.highBytes.has_value());
}

TEST(LocaleCharacters, Latin1GlyphsAndTypedBytes) {
  if (!localeInstalled(kLatin1Locale)) GTEST_SKIP() << kLatin1Locale << " is not installed";
  LocaleEnvironment environment(kLatin1Locale);
  const LocaleCharacters characters = localeCharacters();
  EXPECT_EQ(characters.glyphs[0x82].view(), "\xE9");
  EXPECT_EQ(characters.glyphs[0xE1].view(), "\xDF");  // ß
  EXPECT_EQ(characters.glyphs[0x01].view(), "o");
  EXPECT_EQ(characters.glyphs[0xB3].view(), "|");
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view glyph = characters.glyphs[byte].view();
    ASSERT_EQ(glyph.size(), 1u) << "byte " << byte;
    const auto unit = static_cast<unsigned char>(glyph[0]);
    EXPECT_TRUE((unit >= 0x20 && unit < 0x7F) || unit >= 0xA0) << "byte " << byte;
  }
  ASSERT_TRUE(characters.highBytes.has_value());
  const HighByteKeys& keys = *characters.highBytes;
  struct Case {
    std::uint8_t typed;
    PcKey key;
  };
  const Case cases[] = {
      {0xE9, {0x00, 0x82}},  // é
      {0xC4, {0x00, 0x8E}},  // Ä
      {0xA0, {0x00, 0xFF}},  // no-break space
      {0xB5, {0x00, 0xE6}},  // µ
      {0xA9, kRefusedKey},   // © is not in the PC set
      {0x85, kRefusedKey},   // a C1 control
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys[c.typed - 0x80], c.key) << int(c.typed);
  }
}

TEST(LocaleCharacters, TheCLocaleIsAscii) {
  LocaleEnvironment environment("C");
  const LocaleCharacters characters = localeCharacters();
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view glyph = characters.glyphs[byte].view();
    ASSERT_EQ(glyph.size(), 1u) << "byte " << byte;
    EXPECT_EQ(glyph[0], cp437LookAlike(static_cast<std::uint8_t>(byte))) << "byte " << byte;
  }
  ASSERT_TRUE(characters.highBytes.has_value());
  for (const PcKey& key : *characters.highBytes) EXPECT_EQ(key, kRefusedKey);
}

// The terminal draws the blank and printable ASCII before it reads the locale: they must be
// UTF-8's in every set, and in the C locale, whose set has nothing else, nothing else is.
TEST(LocaleCharacters, TheBlankAndPrintableAsciiAreAlikeInEverySet) {
  struct Case {
    const char* locale;
    bool asciiOnly;  // the set has nothing else: every other glyph is a look-alike
  };
  const Case cases[] = {{"C.UTF-8", false}, {kLatin1Locale, false}, {"C", true}, {"POSIX", true}};
  const GlyphEncoding& utf8 = utf8GlyphEncoding();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    if (!localeInstalled(c.locale)) continue;
    LocaleEnvironment environment(c.locale);
    const LocaleCharacters characters = localeCharacters();
    for (int byte = 0; byte < 256; ++byte) {
      const bool alike = characters.glyphs[byte].view() == utf8[byte].view();
      if (glyphInEveryLocale(static_cast<std::uint8_t>(byte))) {
        EXPECT_TRUE(alike) << "byte " << byte;
      } else if (c.asciiOnly) {
        EXPECT_FALSE(alike) << "byte " << byte;
      }
    }
  }
}
}  // namespace
}  // namespace destain::host
