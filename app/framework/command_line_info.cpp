#include "app/framework/command_line_info.h"

#include <strings.h>

namespace orv {
namespace {

bool IsSwitch(const std::string& arg, const char* name) {
    return arg.size() > 1 && (arg[0] == '/' || arg[0] == '-') &&
           strcasecmp(arg.c_str() + 1, name) == 0;
}

}  // namespace

void CCommandLineInfo::Parse(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (IsSwitch(arg, "Embedding")) {
            m_bRunEmbedded = true;
            m_nShellCommand = Shell::Embedding;
            continue;
        }
        if (IsSwitch(arg, "Automation")) {
            m_bRunAutomated = true;
            m_nShellCommand = Shell::Automation;
            continue;
        }
        if (!text.empty()) text += ' ';
        text += arg;
    }
    // One pair of enclosing quotes, as a shell link or a file manager may
    // pass a path with blanks.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    m_strFileName = text;
    if (!m_strFileName.empty() && m_nShellCommand == Shell::FileNew)
        m_nShellCommand = Shell::FileOpen;
}

}  // namespace orv
