#include "UserParameterForm.h"

UserParameterForm::UserParameterForm(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("UserParameterForm"));
}

UserParameterForm::~UserParameterForm() = default;

void UserParameterForm::initUIText()
{
}
