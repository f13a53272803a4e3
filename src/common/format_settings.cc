/*
 * Keeps one settings object for the process, built on first use and reset in place, so references
 * stay valid.
 */
#include "common/format_settings.h"

namespace morv {

namespace {

FormatSettings& Settings() {
  static FormatSettings* settings = new FormatSettings();  // outlives static destructors
  return *settings;
}

}  // namespace

const FormatSettings& LibraryFormatSettings() { return Settings(); }

void FixLibraryFormatSettings() { Settings() = FormatSettings(); }

}  // namespace morv
