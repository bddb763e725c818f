// salubritate-gendata-ra: writes a made-up backup of an agricultural-register
// program (".rg3") for trying the import of households.
//
//   salubritate-gendata-ra --out FILE [--households N] [--years Y] [--seed S]
//       [--level dbase3|dbase4|foxpro|vfp] [--dos] [--upper|--lower]
//
// "Today" (the register's current year) is SALUBRITATE_TODAY or the clock's.
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

#include "ra_backup.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  // The first argument is the program's own name.
  args.removeFirst();
  ragen::Options o;
  ragen::Format f;
  QString out;
  auto usage = [] {
    std::fputs("usage: salubritate-gendata-ra --out FILE [--households N] [--years Y] [--seed S]\n"
               "       [--level dbase3|dbase4|foxpro|vfp] [--dos] [--upper|--lower]\n",
               stderr);
    return 2;
  };
  while (!args.isEmpty()) {
    const QString a = args.takeFirst();
    // Takes the next argument as a number and accepts it from lo to hi. For a missing, malformed
    // or out-of-range value it returns false, no later branch matches the option, and the chain
    // ends in usage().
    auto number = [&](int lo, int hi, int* v) {
      bool ok = false;
      const int n = args.isEmpty() ? 0 : args.takeFirst().toInt(&ok);
      if (!ok || n < lo || n > hi) return false;
      *v = n;
      return true;
    };
    // A call of number() runs only after its option name has matched, so it takes no argument
    // meant for another option. The comma in --lower puts two settings under one branch: the case
    // of file names and that of field names.
    int n = 0;
    // An option without its value fails this test and ends in the usage text as well.
    if (a == QLatin1String("--out") && !args.isEmpty()) out = args.takeFirst();
    else if (a == QLatin1String("--households") && number(1, 200000, &n)) o.households = n;
    else if (a == QLatin1String("--years") && number(1, 20, &n)) o.years = n;
    else if (a == QLatin1String("--seed") && number(0, 1 << 30, &n)) o.seed = static_cast<uint64_t>(n);
    else if (a == QLatin1String("--dos")) f.codePage = reg::ra::CodePage::Cp852;
    else if (a == QLatin1String("--upper")) f.fileCase = ragen::NameCase::Upper;
    else if (a == QLatin1String("--lower")) f.fileCase = ragen::NameCase::Lower, f.lowerFieldNames = true;
    else if (a == QLatin1String("--level") && !args.isEmpty()) {
      const QString l = args.takeFirst();
      if (l == QLatin1String("dbase3")) f.level = ragen::Level::DBase3;
      else if (l == QLatin1String("dbase4")) f.level = ragen::Level::DBase4;
      else if (l == QLatin1String("foxpro")) f.level = ragen::Level::FoxPro2;
      else if (l == QLatin1String("vfp")) f.level = ragen::Level::VisualFoxPro;
      else return usage();
    } else return usage();
  }
  // Exit code 2 stands for a wrong command line, 1 for a failure while making or writing the
  // backup.
  if (out.isEmpty()) return usage();
  try {
    const ragen::Register r = ragen::MakeRegister(o);
    ragen::WriteBackup(r, out.toStdString(), f);
    // The second count is of member rows, one per person and year, not of people.
    std::printf("%lld gospodarii, %lld membri in %s\n", static_cast<long long>(r.households.size()),
                static_cast<long long>(r.members.size()), out.toLocal8Bit().constData());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "salubritate-gendata-ra: %s\n", e.what());
    return 1;
  }
  return 0;
}
