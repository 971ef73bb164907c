// The program's command line: the switches the framework knows and the
// text that names a project to open.
//
// "/Embedding" and "/Automation" (also with '-', any letter case) start the
// program as a server: no splash, no scan, no project. Everything else is
// the file to open. Arguments are joined with blanks, as the original
// program saw one command-line text, and one pair of enclosing quotes is
// stripped, so that a quoted path opens.
#pragma once

#include <string>
#include <vector>

namespace orv {

class CCommandLineInfo {
public:
    enum class Shell { FileNew, FileOpen, Embedding, Automation };

    void Parse(const std::vector<std::string>& args);

    Shell m_nShellCommand = Shell::FileNew;
    bool m_bRunEmbedded = false;
    bool m_bRunAutomated = false;
    std::string m_strFileName;  // the command-line text, quotes stripped
};

}  // namespace orv
