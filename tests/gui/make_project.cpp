// Writes an empty project of one CD type, as a new project of that type
// starts: make_project TYPE FILE.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app/shell/project_document.h"
#include "tests/app/shell/project_test_host.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_project TYPE FILE\n";
        return 2;
    }
    orv::test::FakeHost host;
    orv::COrvProDoc doc(host);
    host.noCdTypePrompt = false;
    host.cdTypeAnswer = std::atoi(argv[1]);
    doc.OnNewDocument();
    return doc.OnSaveDocument(argv[2]) ? 0 : 1;
}
