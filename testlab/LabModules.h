// The fake services of the demo lab (kvlab) and of tests that want the whole
// set: each module installs its handlers on a TestLab.
#pragma once

#include <QString>

class TestLab;

// Installs every lab module on lab; dataDir is a folder the modules may use
// for their files (uploads, content, ...).
void installLabModules(TestLab& lab, const QString& dataDir);
