#pragma once

#include <QByteArray>

#include <array>
#include <optional>

// Writes application template files (.ulv) byte for byte from plain values. The values are the
// raw codes of the file, not checked: tests use it to build damaged templates as well.
namespace Ulv {

struct Line
{
    int fieldCode = 0; // lookup field code 0..24: 1..8 replace, 9..16 subtract, 17..24 add
    int type = 0; // line type 0..9
    QByteArray prompt; // 21 bytes at most; texts are bytes of the code page
    int inputSource = 2;
    int minLen = 0;
    int maxLen = 50;
    int initialize = 0;
    QByteArray initializeText; // 10 bytes
    int prefix = 0;
    QByteArray prefixText; // 10 bytes
    int suffix = 0;
    QByteArray suffixText; // 10 bytes
    int extractBarcode = 0;
    int barcodeStart = 1;
    int barcodeLength = 20;
    int leading = 0;
    QByteArray leadingText; // 6 bytes
    int autoEnter = 1;
};

struct Form
{
    int font = 0;
    int esc = 0;
    int next = 0;
    int lookupFileCode = 0; // lookup file minus one; 3 = RF reading
    int noMatch = 0;
    int lastLine = 0; // 0 makes the form absent
    int reserved = 0;
    std::array<Line, 8> lines; // lines 1..8 at 0..7
};

struct Field
{
    QByteArray name; // 20 bytes
    int length = 0;
    int type = 0;
};

struct Lookup
{
    int fieldNo = 0; // 0 makes the lookup absent
    int keyCode = 0; // key field minus one
    int fieldDelimiter = 0;
    int date = 0;
    int time = 0;
    std::array<Field, 8> fields; // fields 1..8 at 0..7
};

struct Template
{
    QByteArray header = "UlvS-1.11";
    int delimiter = 0; // byte 236
    std::array<std::optional<Form>, 5> forms;
    std::array<std::optional<Lookup>, 3> lookups;
};

// Encodes one form or lookup block, and a whole file of 3,696 bytes.
QByteArray formBlock(const Form& form);
QByteArray lookupBlock(const Lookup& lookup);
QByteArray write(const Template& ulv);

// The code of a lookup field bound to a form line with an update action.
enum class Action { Replace, Subtract, Add };
int fieldCode(int field, Action action = Action::Replace);

} // namespace Ulv
