#pragma once
// The menu items of the money reports: each asks for what it needs, makes
// its workbook with the progress window and opens it; an error of the engine
// or of the workbook ends the report in the default error box.
namespace reports {

void Bilantanaliticsintetic1Click();
void BorderouIncasari1Click();
void Centralizatorincasaripeani1Click();
// "Centralizator Instiintari de plata" (notices) or "Centralizator
// Somatii/Titluri executorii".
void CentralizatorUrm(bool notices);

}  // namespace reports
