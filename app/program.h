#pragma once

#include <memory>

class Tvelnote;
class Tfindbox;
class Taboutwin;
class Treplacebox;

// The windows name the classic Windows faces; where they are missing, Qt is
// told to use faces of the same width, so that text fits the places laid out
// for it. Program does this first.
void substituteWindowsFonts();

// The program's windows and shared state, from start-up to exit. Needs a
// QApplication; creates the four windows in their fixed order, all hidden.
class Program {
public:
    Program();
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

private:
    std::unique_ptr<Tvelnote> m_velnote;
    std::unique_ptr<Tfindbox> m_findbox;
    std::unique_ptr<Taboutwin> m_aboutwin;
    std::unique_ptr<Treplacebox> m_replacebox;
};
