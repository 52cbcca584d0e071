/*
 * Pins the value and the stored type of selected default styles as they appear in the skin's hash,
 * and the fonts that the skin's family names resolve to. The keys are compared exactly as spelled,
 * irregular ones included, since lookups depend on them. The font test relies on the substitutes
 * installed by the shared set-up and on the fonts of the machine it runs on.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QFontInfo>

#include "client/skin/default_styles.h"
#include "client/skin/skin.h"
#include "skin_test_support.h"

TEST(DefaultStyles, EntriesHaveTheirTypesAndIrregularKeys) {
  const gui::OptionsHash& t = Skin::instance()->getSkinHash();
  EXPECT_EQ(defaultStyleCount(), 285);
  // The type has its own column because QVariant equality can convert between types: true and 1
  // compare equal, yet one is a Bool and the other an Int. Colours differ as well, with the
  // font_color entries here held as strings and the link_color entries as QColor.
  struct Case {
    const char* key;
    int type;
    QVariant value;
  } cases[] = {
      {"font_family_wizard_heading", QMetaType::QString, "Calibri"},
      {"font_size_wizard_heading", QMetaType::Int, 18},
      {"font_bold_wizard_heading", QMetaType::Bool, true},
      {"font_color_wizard_note", QMetaType::QString, "#9e9e9e"},
      {"font_family_conf_plan_time", QMetaType::QString, "Arial"},
      {"font_size_table_combinationg", QMetaType::Int, 14},
      {"font_size__profile_field_key", QMetaType::Int, 14},
      {"font_family_profile_field_key", QMetaType::QString, "Calibri"},
      {"font_color__profile_field_value", QMetaType::QString, "#404040"},
      {"font_itallic_search_placeholder", QMetaType::Bool, true},
      {"font_itallic_search_text", QMetaType::Bool, false},
      {"font_color_popup_error_time", QMetaType::QString, "#d50000"},
      {"font_color_popup_info_message", QMetaType::QString, "#424242"},
      {"font_color_roster_user_name", QMetaType::QString, "#FFFFFF"},
      {"font_color_button_disabled", QMetaType::QString, "#75b7e2"},
      {"font_underline_settings_contact_link", QMetaType::Bool, true},
      {"url_settings_separator_color", QMetaType::QString, "#c1c1c1"},
      {"url_roster_userblock_bg_left", QMetaType::Int, 193},
      {"url_menu_item_border_right", QMetaType::Int, 8},
      {"menu_shadow_width", QMetaType::Int, 18},
      {"shadow_width", QMetaType::Int, 0},
      {"debug_flag", QMetaType::Bool, false},
      {"link_color_normal", QMetaType::QColor, QColor("#136192")},
      {"link_color_hover", QMetaType::QColor, QColor("#1f8dd9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(t.contains(c.key));
    EXPECT_EQ(t.value(c.key).userType(), c.type);
    EXPECT_EQ(t.value(c.key), c.value);
  }
  // Pins just the type of this entry, not its colour.
  EXPECT_EQ(t.value("border_color").userType(), QMetaType::QColor);
  // Among these are the regular spellings of irregular keys above: "font_itallic_search_text"
  // exists and "font_italic_search_text" must not, and "font_size__profile_field_key" needs both
  // underscores.
  for (const char* absent : {"font_italic_search_text", "font_size_table_combination", "font_bold_roster_user_name",
                             "font_color_popup_jid", "font_family_button_disabled", "font_size_profile_field_key"}) {
    EXPECT_FALSE(t.contains(absent)) << absent;
  }
}

TEST(DefaultStyles, SkinFamiliesMapToInstalledMetricCompatibleFonts) {
  // QFontInfo reports the font actually matched, whereas QFont::family() would just repeat the
  // requested name.
  EXPECT_EQ(QFontInfo(QFont("Calibri")).family(), "Carlito");
  EXPECT_EQ(QFontInfo(QFont("Arial")).family(), "Liberation Sans");
}
