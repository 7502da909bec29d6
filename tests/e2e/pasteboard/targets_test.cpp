// The mapping between X11 targets and pasteboard type identifiers.
#include <gtest/gtest.h>

#include "platform/linux/clipboard_types.h"

namespace {

using platform::linux_desktop::identifierForTarget;
using platform::linux_desktop::identifiersForTargets;
using platform::linux_desktop::targetForIdentifier;
using platform::linux_desktop::targetsForIdentifier;

// The rows fall into three groups: targets with a translation, targets whose own name serves as
// identifier, and targets that yield none. The last group holds selection protocol requests such
// as TARGETS, the empty name and desktop hints. Near misses fix the matching rule: text/plainish
// does not count as text/plain, so names are compared whole, while hints are recognised by prefix.
TEST(ClipboardTargets, TargetsMapToIdentifiers) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"image/png", "public.png"},
      {"image/tiff", "public.tiff"},
      {"text/uri-list", "public.file-url"},
      {"text/html", "public.html"},
      {"UTF8_STRING", "public.utf8-plain-text"},
      {"STRING", "public.utf8-plain-text"},
      {"TEXT", "public.utf8-plain-text"},
      {"COMPOUND_TEXT", "public.utf8-plain-text"},
      {"text/plain", "public.utf8-plain-text"},
      {"text/plain;charset=utf-8", "public.utf8-plain-text"},
      {"chromium/x-source-url", "org.chromium.source-url"},
      {"dev.velmora.clipboard-image", "dev.velmora.clipboard-image"},
      {"image/jpeg", "image/jpeg"},
      {"x-special/gnome-copied-files", "x-special/gnome-copied-files"},
      {"text/plainish", "text/plainish"},
      {"IMAGE/PNG", "IMAGE/PNG"},  // targets are case-sensitive names
      {"TARGETS", std::nullopt},
      {"TIMESTAMP", std::nullopt},
      {"MULTIPLE", std::nullopt},
      {"SAVE_TARGETS", std::nullopt},
      {"DELETE", std::nullopt},
      {"INSERT_SELECTION", std::nullopt},
      {"INSERT_PROPERTY", std::nullopt},
      {"", std::nullopt},
      {"x-kde-force-image-copy", std::nullopt},
      {"x-kde-passwordManagerHint", std::nullopt},
      {"application/x-kde-suggestedfilename", std::nullopt},
      {"application/x-kde-cutselection", std::nullopt},
      {"application/x-kdex", "application/x-kdex"},  // only the hint prefixes are hints
  };
  // The expected value is an optional, so nullopt and an empty string differ: a target without an
  // identifier must give no value at all.
  for (const auto& [target, identifier] : cases)
    EXPECT_EQ(identifierForTarget(target), identifier) << target;
}

// When PNG or TIFF is offered, the other image formats are dropped as conversions of it; without
// either, image/jpeg and image/bmp are kept under their own names. Non-image types and the
// application's own image type stay beside PNG.
TEST(ClipboardTargets, ImageConversionsGoOnlyBesidePngOrTiff) {
  using List = std::vector<std::string>;
  // Lists are compared element by element, so order and repeats matter. Identifiers follow the
  // order in which their targets were first offered, and UTF8_STRING with STRING gives
  // public.utf8-plain-text once.
  const std::vector<std::pair<List, List>> cases = {
      {{"image/png", "image/jpeg", "image/bmp", "image/x-bmp", "image/gif", "image/webp",
        "image/avif", "image/x-portable-pixmap", "image/x-tga", "image/x-icon", "application/ico",
        "text/ico", "application/x-qt-image", "PIXMAP", "BITMAP"},
       {"public.png"}},
      {{"image/tiff", "image/jpeg"}, {"public.tiff"}},
      {{"image/jpeg", "image/bmp"}, {"image/jpeg", "image/bmp"}},
      {{"image/png", "text/html", "chromium/x-source-url", "text/uri-list",
        "dev.velmora.clipboard-image", "UTF8_STRING", "STRING"},
       {"public.png", "public.html", "org.chromium.source-url", "public.file-url",
        "dev.velmora.clipboard-image", "public.utf8-plain-text"}},
      {{"TARGETS", "MULTIPLE"}, {}},
  };
  // The first target labels a failure, so a row needs at least one target.
  for (const auto& [targets, identifiers] : cases)
    EXPECT_EQ(identifiersForTargets(targets), identifiers) << targets.front();
}

TEST(ClipboardTargets, HintTargetsDescribeTheItemAndAreNoTypes) {
  using List = std::vector<std::string>;
  // In the screenshot row nine targets shrink to one identifier: four are protocol requests, two
  // are hints, and the Qt and BMP images give way to image/png.
  const std::vector<std::pair<List, List>> cases = {
      // A screenshot copied by KDE's capture tool.
      {{"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "image/png", "application/x-qt-image",
        "x-kde-force-image-copy", "application/x-kde-suggestedfilename", "image/bmp"},
       {"public.png"}},
      // A cut file: the hint goes, the file reference stays.
      {{"text/uri-list", "application/x-kde-cutselection"}, {"public.file-url"}},
      {{"x-kde-passwordManagerHint", "UTF8_STRING"}, {"public.utf8-plain-text"}},
  };
  for (const auto& [targets, identifiers] : cases)
    EXPECT_EQ(identifiersForTargets(targets), identifiers) << targets.back();
}

// Six text targets share public.utf8-plain-text, so the way back has to choose one, and it is
// UTF8_STRING.
TEST(ClipboardTargets, IdentifiersMapBackToTargets) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"public.png", "image/png"},
      {"public.tiff", "image/tiff"},
      {"public.file-url", "text/uri-list"},
      {"public.html", "text/html"},
      {"public.utf8-plain-text", "UTF8_STRING"},
      {"org.chromium.source-url", "chromium/x-source-url"},
      {"dev.velmora.clipboard-image", "dev.velmora.clipboard-image"},
  };
  // The single preferred target is checked first, then the whole list for the identifier. A listed
  // target that the forward mapping sends to another identifier fails here.
  for (const auto& [identifier, target] : cases) {
    EXPECT_EQ(targetForIdentifier(identifier), target);
    // Every target a reader asks for maps back to the identifier.
    for (const auto& t : targetsForIdentifier(identifier))
      EXPECT_EQ(identifierForTarget(t), identifier) << t;
  }
}

}  // namespace
