// The settings file: what a read returns and what a write leaves on the disk, byte for byte.

#include "file_size_limit.h"
#include "ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using profile::EIniFileException;
using profile::TIniFile;

namespace {

// A name with accented letters, so the encoding rows below can check that non-ASCII characters
// survive a read or a write followed by a read.
const QString kName = QStringLiteral("José da Conceição");

// Builds a UTF-16 file image: the two-byte byte order mark, then each code unit of the string
// copied as raw bytes, two per character, so a 3-character string gives 8 bytes.
QByteArray Utf16LE(const QString& text) {
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

// Writes the bytes exactly as given, with no text-mode translation; a failed check here returns
// only from this helper, while the failure is still recorded against the running test.
void Store(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened yields the marker "<missing>" rather than empty bytes, so a
// comparison against expected contents fails visibly and is not mistaken for an empty file.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The tests share one temporary folder that lives as long as the test object, so a test that needs
// a clean start removes the settings file first.
class TstIniFile : public QObject {
    Q_OBJECT

private slots:
    void readReturnsStoredValueOrDefault_data();
    void readReturnsStoredValueOrDefault();
    void readOfMissingFileGivesDefault();
    void writeChangesOnlyThatKey_data();
    void writeChangesOnlyThatKey();
    void writtenNameReadsBackWhole();
    void refusedWriteRaisesWithFullPath_data();
    void refusedWriteRaisesWithFullPath();
    void interruptedWriteLeavesOldFile();

private:
    QTemporaryDir dir_;
    // Only names the path; whether the file exists depends on what earlier tests or rows left
    // behind.
    QString Path() const { return dir_.filePath(QStringLiteral("Configuracao.ini")); }
};

// Each row holds raw file bytes, the section and key to look up, and the exact string ReadString
// must return; "<default>" as the expected value means the lookup must fall back to the default
// the test passes.
void TstIniFile::readReturnsStoredValueOrDefault_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray plain = "[Ouvinte]\r\nNome_do_Ouvinte=Ana\r\nEmail_do_Ouvinte=\r\n";
    QTest::addRow("exact names") << plain << "Ouvinte"
                                 << "Nome_do_Ouvinte"
                                 << "Ana";
    // Section and key names match without regard to case.
    QTest::addRow("names in other case") << plain << "OUVINTE"
                                         << "nome_do_ouvinte"
                                         << "Ana";
    // A key present with nothing after '=' yields the empty string, not the default.
    QTest::addRow("empty value is not the default") << plain << "Ouvinte"
                                                    << "Email_do_Ouvinte"
                                                    << "";
    QTest::addRow("missing key") << plain << "Ouvinte"
                                 << "Receber_Notificacoes"
                                 << "<default>";
    QTest::addRow("missing section") << plain << "Outra"
                                     << "Nome_do_Ouvinte"
                                     << "<default>";
    // Keys belong to their section: the key exists only under [Outra], so a lookup in [Ouvinte]
    // falls back to the default.
    QTest::addRow("key of another section")
        << QByteArray("[Outra]\nNome_do_Ouvinte=Ana\n[Ouvinte]\nX=1\n") << "Ouvinte"
        << "Nome_do_Ouvinte"
        << "<default>";
    // Blanks around the bracketed name, the key and the value are trimmed, but the blank inside
    // the value stays, giving "Ana Maria".
    QTest::addRow("blanks around name and value")
        << QByteArray(" [ Ouvinte ] \n\t Nome_do_Ouvinte \t=  Ana Maria \t\n") << "Ouvinte"
        << "Nome_do_Ouvinte"
        << "Ana Maria";
    // Quotes are stripped after trimming, and blanks inside them are kept, so the result has a
    // leading and a trailing space.
    QTest::addRow("double quotes")
        << QByteArray("[Ouvinte]\nNome_do_Ouvinte= \" Ana \" \n") << "Ouvinte"
        << "Nome_do_Ouvinte"
        << " Ana ";
    QTest::addRow("single quotes") << QByteArray("[Ouvinte]\nNome_do_Ouvinte='Ana'\n") << "Ouvinte"
                                   << "Nome_do_Ouvinte"
                                   << "Ana";
    // Quotes are removed only when the first and last characters are the same quote mark; here
    // they differ, so both stay.
    QTest::addRow("unmatched quotes kept")
        << QByteArray("[Ouvinte]\nNome_do_Ouvinte=\"Ana'\n") << "Ouvinte"
        << "Nome_do_Ouvinte"
        << "\"Ana'";
    // A line starting with ';' is a comment, so its key is never found.
    QTest::addRow("commented key") << QByteArray("[Ouvinte]\n;Nome_do_Ouvinte=Ana\n") << "Ouvinte"
                                   << "Nome_do_Ouvinte"
                                   << "<default>";
    // When a section name appears twice, differing only in case, the first occurrence answers.
    QTest::addRow("first of two sections")
        << QByteArray("[Ouvinte]\nA=1\n[ouvinte]\nA=2\n") << "Ouvinte"
        << "A"
        << "1";
    QTest::addRow("last line without line end")
        << QByteArray("[Ouvinte]\nNome_do_Ouvinte=Ana") << "Ouvinte"
        << "Nome_do_Ouvinte"
        << "Ana";
    QTest::addRow("UTF-8") << ("[Ouvinte]\nNome_do_Ouvinte=" + kName.toUtf8() + "\n") << "Ouvinte"
                           << "Nome_do_Ouvinte" << kName;
    QTest::addRow("UTF-8 with BOM")
        << ("\xEF\xBB\xBF[Ouvinte]\nNome_do_Ouvinte=" + kName.toUtf8() + "\n") << "Ouvinte"
        << "Nome_do_Ouvinte" << kName;
    QTest::addRow("UTF-16 LE with BOM")
        << Utf16LE("[Ouvinte]\r\nNome_do_Ouvinte=" + kName + "\r\n") << "Ouvinte"
        << "Nome_do_Ouvinte" << kName;
    // Per the row name, one line that is not UTF-8 must not change how the UTF-8 value on another
    // line is read.
    QTest::addRow("UTF-8 beside one Windows-1252 line")
        << ("; coment\xE1rio antigo\n[Ouvinte]\nNome_do_Ouvinte=" + kName.toUtf8() + "\n")
        << "Ouvinte"
        << "Nome_do_Ouvinte" << kName;
    QTest::addRow("Windows-1252") << QByteArray("[Ouvinte]\r\nNome_do_Ouvinte=Jos\xE9 \x80\r\n")
                                  << "Ouvinte"
                                  << "Nome_do_Ouvinte" << QString::fromUtf8("José €");
    // Values are capped: 2100 characters stored, only the first 2047 returned.
    QTest::addRow("2100 characters read as 2047")
        << ("[Ouvinte]\nNome_do_Ouvinte=" + QByteArray(2100, 'a') + "\n") << "Ouvinte"
        << "Nome_do_Ouvinte" << QString(2047, u'a');
}

// Each row overwrites the shared file with its bytes, then reads one key with "<default>" as the
// fallback.
void TstIniFile::readReturnsStoredValueOrDefault() {
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    Store(Path(), file);
    QCOMPARE(TIniFile(Path()).ReadString(section, key, QStringLiteral("<default>")), expected);
}

// A missing file behaves like a file without the key.
void TstIniFile::readOfMissingFileGivesDefault() {
    QFile::remove(Path());
    QCOMPARE(TIniFile(Path()).ReadString("Ouvinte", "Nome_do_Ouvinte", "<default>"),
             QStringLiteral("<default>"));
    // A folder where the file should be reads the same way.
    QCOMPARE(TIniFile(dir_.path()).ReadString("Ouvinte", "Nome_do_Ouvinte", ""), QString());
}

// Rows give whether a file exists first, its bytes, the key written under [Ouvinte], the value,
// and the exact bytes the file must hold afterwards.
void TstIniFile::writeChangesOnlyThatKey_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // A new file gets LF line ends, the section header, then the key.
    QTest::addRow("new file") << false << QByteArray() << "Nome_do_Ouvinte"
                              << "Bia" << QByteArray("[Ouvinte]\nNome_do_Ouvinte=Bia\n");
    // The existing key is found despite different case in both key and section; its spelling and
    // the blank before '=' stay, the blank after '=' goes, and the replacement keeps CRLF.
    QTest::addRow("replace, other lines kept, CRLF kept")
        << true
        << QByteArray("; gerado pelo instalador\r\n[Geral]\r\nx = 1\r\n\r\n[ouvinte]\r\n"
                      "NOME_DO_OUVINTE = Ana\r\nEmail_do_Ouvinte=a@b\r\n")
        << "Nome_do_Ouvinte"
        << "Bia"
        << QByteArray("; gerado pelo instalador\r\n[Geral]\r\nx = 1\r\n\r\n[ouvinte]\r\n"
                      "NOME_DO_OUVINTE =Bia\r\nEmail_do_Ouvinte=a@b\r\n");
    // A new key goes after the last key of its section, before the blank line that leads to the
    // next section.
    QTest::addRow("key added at end of its section")
        << true << QByteArray("[Ouvinte]\nReceber_Notificacoes=Sim\n\n[Outra]\ny=2\n")
        << "Nome_do_Ouvinte"
        << "Bia"
        << QByteArray("[Ouvinte]\nReceber_Notificacoes=Sim\nNome_do_Ouvinte=Bia\n\n[Outra]\ny=2\n");
    // The unterminated last line is ended first, and the added section uses the file's own CRLF
    // line end.
    QTest::addRow("section added at end, missing line end supplied")
        << true << QByteArray("[Outra]\r\ny=2") << "Nome_do_Ouvinte"
        << "Bia" << QByteArray("[Outra]\r\ny=2\r\n[Ouvinte]\r\nNome_do_Ouvinte=Bia\r\n");
    QTest::addRow("empty value") << true << QByteArray("[Ouvinte]\nNome_do_Ouvinte=Ana\n")
                                 << "Nome_do_Ouvinte"
                                 << "" << QByteArray("[Ouvinte]\nNome_do_Ouvinte=\n");
    // The line break in the value becomes a space, so the value stays on one line and no second
    // key appears.
    QTest::addRow("line break in value cannot add a key")
        << true << QByteArray("[Ouvinte]\n") << "Nome_do_Ouvinte"
        << "Ana\nReceber_Notificacoes=Sim"
        << QByteArray("[Ouvinte]\nNome_do_Ouvinte=Ana Receber_Notificacoes=Sim\n");
    QTest::addRow("UTF-8 BOM kept")
        << true << QByteArray("\xEF\xBB\xBF[Ouvinte]\nNome_do_Ouvinte=Ana\n") << "Nome_do_Ouvinte"
        << kName << ("\xEF\xBB\xBF[Ouvinte]\nNome_do_Ouvinte=" + kName.toUtf8() + "\n");
    // A UTF-16 file is written back as UTF-16 with its byte order mark and CRLF.
    QTest::addRow("UTF-16 kept") << true << Utf16LE("[Ouvinte]\r\nNome_do_Ouvinte=Ana\r\n")
                                 << "Nome_do_Ouvinte" << kName
                                 << Utf16LE("[Ouvinte]\r\nNome_do_Ouvinte=" + kName + "\r\n");
    // The one line that is not UTF-8 keeps its characters but is written back as UTF-8 like the
    // rest of the file.
    QTest::addRow("one Windows-1252 line: each line keeps its characters")
        << true << ("; coment\xE1rio antigo\n[Ouvinte]\nNome_do_Ouvinte=" + kName.toUtf8() + "\n")
        << "Email_do_Ouvinte"
        << "jose@example"
        << (QString::fromUtf8("; comentário antigo\n[Ouvinte]\nNome_do_Ouvinte=") + kName +
            "\nEmail_do_Ouvinte=jose@example\n")
               .toUtf8();
    QTest::addRow("Windows-1252 becomes UTF-8, accents kept")
        << true << QByteArray("; Configura\xE7\xE3o\n[Ouvinte]\nNome_do_Ouvinte=Jo\xE3o\n")
        << "Email_do_Ouvinte"
        << "joao@example"
        << QString::fromUtf8("; Configuração\n[Ouvinte]\nNome_do_Ouvinte=João\n"
                             "Email_do_Ouvinte=joao@example\n")
               .toUtf8();
}

// Each row starts from no file, or from the row's bytes, writes one key and compares every byte of
// the result.
void TstIniFile::writeChangesOnlyThatKey() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QFile::remove(Path());
    if (exists)
        Store(Path(), before);
    TIniFile(Path()).WriteString("Ouvinte", key, value);
    QCOMPARE(Contents(Path()), after);
}

// A second TIniFile object reads the value back, so nothing held in the writing object can supply
// it.
void TstIniFile::writtenNameReadsBackWhole() {
    QFile::remove(Path());
    TIniFile(Path()).WriteString("Ouvinte", "Nome_do_Ouvinte", kName);
    QCOMPARE(TIniFile(Path()).ReadString("Ouvinte", "Nome_do_Ouvinte", ""), kName);
}

// Four paths that cannot be written: through a regular file, through a missing folder, a folder
// itself, and a file inside a folder without write permission.
void TstIniFile::refusedWriteRaisesWithFullPath_data() {
    QTest::addColumn<QString>("relativePath");
    QTest::addRow("folder is a regular file") << "notadir/Configuracao.ini";
    QTest::addRow("folder does not exist") << "missing/Configuracao.ini";
    QTest::addRow("path is a folder") << "afolder";
    QTest::addRow("read-only folder") << "readonly/Configuracao.ini";
}

// Each row builds a fresh root holding a regular file "notadir" and empty folders "afolder" and
// "readonly".
void TstIniFile::refusedWriteRaisesWithFullPath() {
    QFETCH(QString, relativePath);
    QTemporaryDir root;
    Store(root.filePath("notadir"), "[Ouvinte]\n");
    QVERIFY(QDir(root.path()).mkdir("afolder"));
    QVERIFY(QDir(root.path()).mkdir("readonly"));
    const QString path = root.filePath(relativePath);
    // The read-only row needs an existing file before write permission is removed; a process with
    // effective user 0 ignores permission bits, so the row is skipped.
    if (relativePath.startsWith("readonly")) {
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        Store(path, "[Ouvinte]\nNome_do_Ouvinte=Ana\n");
        QFile::setPermissions(root.filePath("readonly"), QFile::ReadOwner | QFile::ExeOwner);
    }
    // Recorded so the test can check that a refused write leaves the target exactly as it was,
    // "<missing>" included.
    const QByteArray before = Contents(path);

    QString message;
    try {
        TIniFile(path).WriteString("Ouvinte", "Nome_do_Ouvinte", "Bia");
    } catch (const EIniFileException& error) {
        message = QString::fromUtf8(error.what());
    }
    // If no exception is thrown, message stays empty and this comparison fails; the path in the
    // message is absolute even though root.filePath built it.
    QCOMPARE(message, "Unable to write to " + QFileInfo(path).absoluteFilePath());
    QCOMPARE(Contents(path), before);
    // The regular file standing in for a folder must also be untouched.
    QCOMPARE(Contents(root.filePath("notadir")), QByteArray("[Ouvinte]\n"));
    // Write permission is given back so the temporary root can be removed.
    QFile::setPermissions(root.filePath("readonly"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A write that fails partway must leave the original bytes and no extra file in the folder.
void TstIniFile::interruptedWriteLeavesOldFile() {
    QTemporaryDir root;
    const QString path = root.filePath("Configuracao.ini");
    const QByteArray before = "[Ouvinte]\r\nNome_do_Ouvinte=Ana\r\nEmail_do_Ouvinte=a@b\r\n";
    Store(path, before);
    bool raised = false;
    {
        // The inner block ends TFileSizeLimit's lifetime before the file is read back and the
        // folder is listed.
        const TFileSizeLimit fullDisk(100);
        try {
            TIniFile(path).WriteString("Ouvinte", "Nome_do_Ouvinte", QString(500, u'x'));
        } catch (const EIniFileException&) {
            raised = true;
        }
    }
    QVERIFY(raised);
    QCOMPARE(Contents(path), before);
    // Hidden files are included in the listing, so a dot-named temporary copy would also break the
    // comparison.
    QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"Configuracao.ini"}); // no half-written copy left behind
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_ini_file.moc"
