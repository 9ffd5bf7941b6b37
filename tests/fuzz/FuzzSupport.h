#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: one event loop and one fresh program folder for the whole run,
// with the shipped resource texts, recorded dialogs and LogError turned into LoggedError.
namespace Fuzz {

// Makes the application object and the program folder; called once from LLVMFuzzerInitialize.
void start(int* argc, char*** argv);
// Only the application object, for a target whose fixture makes the program folder itself.
void startApplication(int* argc, char*** argv, TestProgram* program);
TestProgram& program();

// The language of the run: Japanese switches every conversion to Shift_JIS.
void setJapanese(bool japanese);

inline QByteArrayView bytes(const uint8_t* data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes bytes as the program folder's file name, replacing what was there.
void writeFile(const QString& name, QByteArrayView bytes);

// Ends the run as a finding: the fuzzer keeps the input that led here.
[[noreturn]] void finding(const char* what);

} // namespace Fuzz
