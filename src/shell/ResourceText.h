#pragma once

#include <QString>

#include <array>

// The 500 interface texts of Resource.mst, indexed 1 to 500.
class ResourceText
{
public:
    static constexpr int Count = 500;

    const QString& text(int n) const;
    void set(int n, const QString& text);
    void clear();

    // Reads lines 1 to 500 of the file; a line's text stands between its first two double quotes.
    // False when the file is missing or has fewer than 500 lines; the texts read so far stay.
    bool load(const QString& path, QString* error = nullptr);

private:
    std::array<QString, Count + 1> m_texts;
};

// Process-wide: read once at start, then only read, from every layer and from LogError itself.
ResourceText& resourceText();

// Resource text n, as every caption and message of the program is named.
inline const QString& RT(int n)
{
    return resourceText().text(n);
}

// The display names of the template codes, as the resource texts name them when it is made.
struct DisplayNames
{
    DisplayNames();

    // The captions of the date and time columns, read where a request runs without making the rest.
    static const QString& dateCaption() { return RT(1); }
    static const QString& timeCaption() { return RT(2); }

    std::array<QString, 4> LookupName;
    std::array<QString, 13> DateName;
    std::array<QString, 9> TimeName;
    std::array<QString, 5> LookupTypeName;
    std::array<QString, 6> FormIDName; // 1..5
    std::array<QString, 2> FontName;
    std::array<QString, 7> FormTargetName;
    std::array<QString, 5> LookupFileName; // 1..4
    std::array<QString, 3> NoMatchName;
    std::array<QString, 10> FormTypeName;
    std::array<QString, 3> InputSourceName;
    std::array<QString, 4> LookupActionName;
    QString DateCaption;
    QString TimeCaption;
};
