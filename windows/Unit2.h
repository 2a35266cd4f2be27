#pragma once

#include "error.h"
#include "form.h"

class TBitBtn;
class TRichEdit;

// The About window: where to get the program's source, and an OK button.
class Tfrmkq : public TForm
{
    Q_OBJECT
public:
    explicit Tfrmkq(QWidget *parent = nullptr);

    TRichEdit *RichEdit1;
    TBitBtn *BitBtn1;

    Error BitBtn1Click();
};
