// The trigger strings the portal route hands to the desktop: every key of
// the shortcut table must name, by xkbcommon's own name, the symbol the X
// route grabs, and the modifiers must come out in one fixed order.
#include "platform/linux/shortcut_trigger.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "grab-agent/shortcut.h"
#include "platform/hot_key.h"
#include "platform/x11/key_codes.h"
#include "tests/support/shortcut_triggers.h"

namespace {

using platform::linux_desktop::shortcutTrigger;

TEST(ShortcutTrigger, EveryKeyIsNamedAsXkbcommonNamesTheSymbolTheXRouteGrabs) {
  auto keys = grab::keyTable();
  ASSERT_EQ(keys.size(), 73u);
  for (auto& [name, code] : keys) {
    SCOPED_TRACE(name);
    auto trigger = shortcutTrigger(code, platform::kControlKey);
    ASSERT_TRUE(trigger);
    ASSERT_EQ(trigger->rfind("CTRL+", 0), 0u) << *trigger;
    std::string symbol = trigger->substr(5);
    xkb_keysym_t sym = xkb_keysym_from_name(symbol.c_str(), XKB_KEYSYM_NO_FLAGS);
    EXPECT_NE(sym, XKB_KEY_NoSymbol) << symbol;
    EXPECT_EQ(sym, platform::x11::keySymForKeyCode(code)) << symbol;
    char canonical[64] = {};
    xkb_keysym_get_name(sym, canonical, sizeof canonical);
    EXPECT_EQ(symbol, canonical) << "not the name xkbcommon gives the symbol";
  }
}

TEST(ShortcutTrigger, ModifiersComeInOneOrder) {
  using namespace platform;
  auto keys = grab::keyTable();
  for (auto& c : testsupport::kShortcutTriggers) {
    SCOPED_TRACE(c.shortcut);
    auto accelerator = grab::accelerator(c.shortcut, keys);
    ASSERT_TRUE(accelerator);
    EXPECT_EQ(shortcutTrigger(accelerator->keyCode, accelerator->modifiers), c.trigger);
  }
  // 0x0A and 0x34 are gaps of the table.
  EXPECT_EQ(shortcutTrigger(0x0A, kControlKey), std::nullopt);
  EXPECT_EQ(shortcutTrigger(0x34, kControlKey), std::nullopt);
  EXPECT_EQ(shortcutTrigger(0xFFFFFFFF, kControlKey), std::nullopt);
}

}  // namespace
