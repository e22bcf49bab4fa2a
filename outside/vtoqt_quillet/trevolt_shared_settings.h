// Settings that the tool suite's GUI programs share, kept in the INI file
// <home>/.vantoria/trevoltshared.conf. Shared setting 1, the colour scheme,
// is the key "Shared/colourScheme": the id of one of the schemes below,
// whose style sheet the application takes.
#pragma once

#include <QString>

struct KelColourScheme {
    int id;
    const char* name;        // shown in the preferences
    const char* styleSheet;  // Qt resource path of the style sheet
};
inline constexpr int kKelColourSchemeCount = 8;
extern const KelColourScheme kKelColourSchemes[kKelColourSchemeCount];

// The shared settings file, native separators.
QString trevoltSharedSettingsFile();

// The stored colour scheme id; 0 (the system colours) when none or an
// unknown one is stored.
int readSharedColourScheme();
// Stores the id; false when the file could not be written.
bool writeSharedColourScheme(int id);
// Gives the application the scheme's style sheet; false (style sheet left as
// it was) for an unknown id or an unreadable resource.
bool applyColourScheme(int id);
