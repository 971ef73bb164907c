// The Writing Audio CD dialog (158) before an audio project with tracks of
// audio CDs is written: the CDs that will be needed, in order, the minutes
// of audio, and the choice of source — the CD-Writer itself or a SCSI CD
// reader — checked on OK for digital audio reading and for the right disc.
// Toolkit-free; the window shows the values and hands its choice back.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv {

class COrvProApp;

class CWriteAudioDlg {
public:
    explicit CWriteAudioDlg(COrvProApp& app) : m_app(app) {}

    struct Reader {
        std::string text;
        int index;  // into the application's readers
    };

    // Lists the CDs and the readers; the CD-Writer is chosen.
    void OnInitDialog();
    // OK with the source (0 the CD-Writer, 1 a reader) and the reader line:
    // true when the dialog ends, the chosen source in m_nChosen.
    bool OnOK(int source, int readerLine);

    std::vector<std::string> m_cdLines;
    std::string m_strMinutes;
    std::string m_strNotice;
    std::vector<Reader> m_readers;
    bool m_bReaderChoice = false;  // "Select SCSI CD Reader" can be chosen
    int m_nChosen = -1;            // -1 the CD-Writer

private:
    COrvProApp& m_app;
};

inline constexpr const char* kTextNoDigitalAudio =
    "The currently selected source CD-ROM drive or CD-Writer cannot read audio in digital format.";

}  // namespace orv
