#pragma once
// The persons list ("Lista Abonati - Numar de persoane"): every current
// subscriber with address, personal code and persons, and their total, filled
// into the carried template "Rap1".
#include <QString>

namespace reports {

// Makes the list over the data store of this run. Without a target the
// workbook goes to a temporary file and is opened for the user; with one it
// is written there. Returns the path written. Throws on engine or workbook
// errors.
QString MakePersonsList(const QString& targetFile = QString());

// The menu item: makes the list and shows any error in the default error box.
void Rap1Click();

}  // namespace reports
