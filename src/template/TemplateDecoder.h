#pragma once

#include <QByteArrayView>
#include <QString>

struct Records;

// Decoding of the form and lookup blocks of a template into the records.

// Results of the block decoders.
enum TemplateBlockResult { BlockAbsent = 0, BlockDecoded = 1, BlockRejected = 2, BlockFailed = 3 };

// What a block that was not decoded gives to tell: the warning of a rejection, or the entry of
// the error log for an error that is not one (the program ends with it).
struct BlockTrouble
{
    QString warning;
    QString module;
    QString procedure;
    qint64 number = 0;
    QString description;
};

// Decodes the form block of form n (1..5) into its FormProperty and counts it in AtfProperty.
// BlockRejected or BlockFailed with trouble filled in; the records are then left as they came to
// be. Runs on freshly reset records.
int GetAtfFormProperty(Records& records, int n, QByteArrayView block, BlockTrouble& trouble);
// The same for the lookup block of lookup n (1..3).
int GetAtfLookupProperty(Records& records, int n, QByteArrayView block, BlockTrouble& trouble);

// Texts of a template, up to the first zero byte or the end of their width.
// Single-byte: every byte is one character of the system code page.
QString decodeSingleByteText(QByteArrayView bytes);
// Double-byte aware: a byte of 0x80 or more starts a two-byte character; a lead byte without its
// second byte is dropped. With halfWidthKatakana (field names on a Japanese system) 0xA1..0xDF
// stand alone. Throws Failure when the code page has no character for a pair.
QString decodeDoubleByteText(QByteArrayView bytes, bool halfWidthKatakana);

// The line and action a form line's lookup field code binds: codes 1..8 replace, 9..16 subtract,
// 17..24 add, each naming fields 1..8 in turn.
int lookupFieldOfCode(int code);
int lookupActionOfCode(int code);

// Date code to the length of the date column, time code to that of the time column (0 for none).
int dateLengthOfCode(int code);
int timeLengthOfCode(int code);
