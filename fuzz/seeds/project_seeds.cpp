// Seeds for the project target: a stored project with data and audio
// items, to argv[1].
#include <cstdio>

#include "app/shell/project_test_host.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: project_seeds FILE\n");
        return 2;
    }
    orv::test::FakeHost host;
    orv::COrvProDoc doc(host);
    doc.OnNewDocument();
    doc.AddDataItem();
    doc.AddDataItem();
    doc.AddAudioItem();
    std::vector<uint8_t> bytes = doc.Store();
    FILE* f = fopen(argv[1], "wb");
    if (!f) return 1;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return 0;
}
