/*
 * Keeps a bounded list of paths, newest first, and hands the whole list to the save function after
 * each change. Loading happens once, in the constructor, and writes nothing back. Paths are
 * compared as plain text, so two spellings of one file are two entries.
 */
#include "app/framework/recent_file_list.h"

#include <algorithm>
#include <filesystem>

namespace orv {

CRecentFileList::CRecentFileList(std::size_t size, Load load, Save save)
    : m_size(size), m_save(std::move(save)) {
    if (load) {
        for (std::string& f : load()) {
            // Stored lists may hold blanks, repeats or more entries than now fit; the earlier
            // entries are kept.
            if (f.empty() || std::find(m_files.begin(), m_files.end(), f) != m_files.end())
                continue;
            if (m_files.size() < m_size) m_files.push_back(std::move(f));
        }
    }
}

void CRecentFileList::Add(const std::string& path) {
    if (path.empty() || m_size == 0) return;
    m_files.erase(std::remove(m_files.begin(), m_files.end(), path), m_files.end());
    m_files.insert(m_files.begin(), path);
    if (m_files.size() > m_size) m_files.resize(m_size);
    if (m_save) m_save(m_files);
}

void CRecentFileList::Remove(std::size_t index) {
    if (index >= m_files.size()) return;
    m_files.erase(m_files.begin() + static_cast<std::ptrdiff_t>(index));
    if (m_save) m_save(m_files);
}

std::string CRecentFileList::MenuText(std::size_t index, const std::string& path) {
    constexpr std::size_t kMaxShown = 40;
    std::string shown = path;
    if (shown.size() > kMaxShown) {
        const std::string name = std::filesystem::path(path).filename().string();
        // The 4 is the length of ".../". A 20-character name leaves 40 - 20 - 4 = 16 characters of
        // the path's start, 40 in all; from 36 characters on, none of the start is kept.
        const std::size_t keep = name.size() + 4 < kMaxShown ? kMaxShown - name.size() - 4 : 0;
        shown = path.substr(0, keep) + ".../" + name;
    }
    // A '&' in a file name is shown, not taken as the mnemonic.
    std::string escaped;
    for (char c : shown) {
        if (c == '&') escaped += '&';
        escaped += c;
    }
    return "&" + std::to_string(index + 1) + " " + escaped;
}

}  // namespace orv
