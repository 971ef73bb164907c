// The list of the most recently used files, newest first, kept in the
// program's settings between runs through a store the program supplies.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orv {

class CRecentFileList {
public:
    using Load = std::function<std::vector<std::string>()>;
    using Save = std::function<void(const std::vector<std::string>&)>;

    CRecentFileList(std::size_t size, Load load, Save save);

    // Moves the path to the front (an existing entry with the same path
    // moves, so no path is listed twice); saves at once.
    void Add(const std::string& path);
    void Remove(std::size_t index);
    const std::vector<std::string>& Files() const { return m_files; }
    std::size_t Size() const { return m_size; }
    // "&1 name" for the menu; long paths keep their file name whole.
    static std::string MenuText(std::size_t index, const std::string& path);

private:
    std::size_t m_size;
    std::vector<std::string> m_files;
    Save m_save;
};

}  // namespace orv
