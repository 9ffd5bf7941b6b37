#pragma once

// The byte layout of an application template file (.ulv). Offsets count from the start of the
// file; positions inside a block are 1-based, as the template editor numbers them.
namespace TemplateLayout {

constexpr int FileSize = 3696;
constexpr int HeaderSize = 9;
constexpr int DelimiterOffset = 236;

constexpr int FormCount = 5;
constexpr int FormLines = 8;
constexpr int FormBlockOffset = 258;
constexpr int FormBlockSize = 567;

constexpr int LookupCount = 3;
constexpr int LookupFields = 8;
constexpr int LookupBlockOffset = 3093;
constexpr int LookupBlockSize = 201;

// Form block, byte positions; per-line values sit at position + line.
namespace FormBlock {
constexpr int Font = 1;
constexpr int Esc = 2;
constexpr int Next = 3;
constexpr int LookupFile = 4; // lookup file minus one; 3 = RF reading
constexpr int LookupFieldCode = 4;
constexpr int FormType = 12;
constexpr int Prompt = 21; // 21 bytes per line
constexpr int PromptWidth = 21;
constexpr int InputSource = 188;
constexpr int MinLen = 196;
constexpr int MaxLen = 204;
constexpr int Initialize = 212;
constexpr int InitializeText = 221; // 10 bytes per line
constexpr int Prefix = 300;
constexpr int PrefixText = 309;
constexpr int Suffix = 388;
constexpr int SuffixText = 397;
constexpr int ShortTextWidth = 10;
constexpr int ExtractBarcode = 476;
constexpr int BarcodeStart = 484;
constexpr int BarcodeLength = 492;
constexpr int Leading = 500;
constexpr int LeadingText = 509; // 6 bytes per line
constexpr int LeadingTextWidth = 6;
constexpr int AutoEnter = 556;
constexpr int NoMatch = 565;
constexpr int LastLine = 566;
constexpr int Reserved = 567;
} // namespace FormBlock

// Lookup block, byte positions; per-field values sit at position + field.
namespace LookupBlock {
constexpr int FieldNo = 1;
constexpr int KeyField = 2; // key field minus one
constexpr int FieldDelimiter = 3;
constexpr int Date = 4;
constexpr int Time = 5;
constexpr int Length = 5;
constexpr int LookupType = 13;
constexpr int FieldName = 22; // 20 bytes per field
constexpr int FieldNameWidth = 20;
} // namespace LookupBlock

constexpr int RFReadingLookupFile = 4;
constexpr int MaxDateCode = 12;
constexpr int MaxTimeCode = 8;

} // namespace TemplateLayout
