#include "app/watch_settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "recording/journal_folder.h"

namespace tavrel {

namespace {

bool ReadSeconds(const std::string& text, int& into) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || at != end || value < 0 || value > 3600) return false;
    into = value;
    return true;
}

}  // namespace

std::string WatchSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/tavrel/watch.conf";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/tavrel/watch.conf";
    return {};
}

WatchSettings LoadWatchSettings(const std::string& path) {
    WatchSettings s;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "conditions" && ParseWatchConditions(value).ok()) s.conditions = value;
        if (key == "before") ReadSeconds(value, s.beforeSeconds);
        if (key == "after") ReadSeconds(value, s.afterSeconds);
        if (key == "folder" && (value.empty() || value.front() == '/')) s.folder = value;
        if (key == "notify" && (value == "0" || value == "1")) s.notify = value == "1";
    }
    return s;
}

bool SaveWatchSettings(const std::string& path, const WatchSettings& s) {
    if (path.empty()) return false;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    const std::string aside = path + ".new";
    {
        std::ofstream out(aside, std::ios::trunc);
        // A line break in a value would make a key of its own: none can be typed in the entry.
        out << "conditions=" << s.conditions << "\nbefore=" << s.beforeSeconds
            << "\nafter=" << s.afterSeconds << "\nfolder=" << s.folder
            << "\nnotify=" << (s.notify ? 1 : 0) << "\n";
        out.flush();
        if (!out) return false;
    }
    return std::rename(aside.c_str(), path.c_str()) == 0;
}

}  // namespace tavrel
