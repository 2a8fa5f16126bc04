// Mail dispatch of a report against a real SMTP server on a loopback port,
// the received mails read back by Python's email parser.

#include "package/Vesparo.h"

#include "hostfw/Application.h"
#include "hostfw/Exceptions.h"
#include "package/MailProgress.h"
#include "package/Vesparoutil.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/TempEnvironment.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

using TestSupport::TSmtpServer;
using namespace std::chrono_literals;

inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace {

const QString CrLf = QStringLiteral("\r\n");

// The boxes shown while the object lives, answered with OK.
struct TBoxes {
  struct TBox {
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QWidget* Owner = nullptr;
  };
  QList<TBox> Shown;
  TBoxes()
  {
    Application::Instance()->SetModalHook([this](QDialog& Dialog) {
      auto* Box = qobject_cast<QMessageBox*>(&Dialog);
      Shown.append({Box ? Box->text() : QString(), Dialog.windowTitle(), Box ? Box->icon() : QMessageBox::NoIcon,
                    Dialog.parentWidget()});
      Dialog.accept();
    });
  }
  ~TBoxes() { Application::Instance()->SetModalHook({}); }
  TBoxes(const TBoxes&) = delete;
  TBoxes& operator=(const TBoxes&) = delete;
};

QStringList Recipients(const QJsonArray& Messages)
{
  QStringList Result;
  for (const auto& Message : Messages) {
    QStringList To;
    for (const auto& Address : Message.toObject()[QStringLiteral("rcpt_tos")].toArray())
      To << Address.toString();
    Result << To.join(QLatin1Char(','));
  }
  return Result;
}

// The progress window as the application's own timer meets it while mail
// goes out; the timer only ticks while the GUI thread is free.
struct TWatch {
  int Ticks = 0;
  QStringList Seen;  // "recipient | left", each change once
  QStringList Texts;
  bool ApplicationModal = false;
  std::function<void(MailProgress::TMailProgress&)> Act;  // done once, on the first sight
  QTimer Timer;

  TWatch()
  {
    QObject::connect(&Timer, &QTimer::timeout, [this] { Tick(); });
    Timer.start(10);
  }
  void Tick()
  {
    ++Ticks;
    for (QWidget* Window : QApplication::topLevelWidgets()) {
      auto* Progress = qobject_cast<MailProgress::TMailProgress*>(Window);
      if (!Progress || !Progress->isVisible())
        continue;
      const QString Now = Progress->findChild<QLabel*>(QStringLiteral("Recipient"))->text() + " | " +
                          Progress->findChild<QLabel*>(QStringLiteral("Left"))->text();
      if (Seen.isEmpty() || Seen.last() != Now)
        Seen << Now;
      Texts = QStringList{Progress->windowTitle()};
      for (const QLabel* Label : Progress->findChildren<QLabel*>())
        if (Label->objectName().isEmpty())
          Texts << Label->text();
      for (const QPushButton* Button : Progress->findChildren<QPushButton*>())
        Texts << Button->text();
      ApplicationModal = Progress->windowModality() == Qt::ApplicationModal;
      if (Act)
        std::exchange(Act, {})(*Progress);
    }
  }
  static bool ProgressShowing()
  {
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (qobject_cast<MailProgress::TMailProgress*>(Window) && Window->isVisible())
        return true;
    return false;
  }
};

QJsonValue Get(const QJsonValue& Message, const char* Name) { return Message.toObject().value(QLatin1String(Name)); }
QString Text(const QJsonValue& Message, const char* Name) { return Get(Message, Name).toString(); }

class Mail : public ::testing::Test {
protected:
  explicit Mail(const QStringList& ServerOptions = {}) : Server(Env.Root() + QStringLiteral("/received"), ServerOptions)
  {
    // Credentials come from ~/.netrc: the test's own, never the machine's.
    Env.Set("HOME", Env.Root());
    Archive = Env.DataFolder() + QStringLiteral("/bugReport08_12_2026 01_10_24.zip");
    QByteArray Bytes;
    for (int I = 0; I < 3000; ++I)
      Bytes += static_cast<char>((I * 7) % 256);  // every byte value, line breaks and NULs included
    QDir().mkpath(Env.DataFolder());
    TestSupport::WriteAll(Archive, Bytes);
    EXPECT_GT(Server.Port(), 0) << "the SMTP server did not start";
    TestSupport::SetMailSettings(Server.Url(), QStringLiteral("reports@example.net"));
    Limits({});
  }
  ~Mail() override { MailAutomation::SetTransport({}); }

  // The product's limits unless shortened; our server's certificate trusted.
  static void Limits(std::optional<std::chrono::milliseconds> Connect,
                     std::optional<std::chrono::milliseconds> Whole = std::nullopt)
  {
    MailAutomation::TTransport Transport;
    Transport.ConnectLimit = Connect.value_or(Transport.ConnectLimit);
    Transport.MailLimit = Whole.value_or(Transport.MailLimit);
    Transport.TrustedCertificates = TestSupport::SmtpServerCertificate;
    MailAutomation::SetTransport(Transport);
  }
  void WriteNetrc(const QByteArray& Text) const { TestSupport::WriteAll(Env.Root() + QStringLiteral("/.netrc"), Text); }

  QString ExpectedSubject(const QString& Mailsubject) const
  {
    return Mailsubject + QStringLiteral("   Application : ") +
           QFileInfo(Application::Instance()->applicationFilePath()).fileName();
  }
  static QString ExpectedBody(const QString& Message, const QString& Comment, const QString& Report)
  {
    return Message + CrLf + CrLf + CrLf + QStringLiteral("Comments by the User :") + Comment + CrLf + CrLf +
           QStringLiteral("The Full Error report is :") + CrLf + CrLf + Report;
  }

  TestSupport::TTempEnvironment Env;
  TSmtpServer Server;
  QString Archive;
  Vesparo::TCVVesparo Component;
  const QString Report = CrLf + QStringLiteral("The Application information") + CrLf + QStringLiteral("OSName:Test;") +
                         CrLf + QStringLiteral("Exception Message :boom");
};

class MailRefusingOne : public Mail {
protected:
  MailRefusingOne() : Mail({QStringLiteral("--refuse"), QStringLiteral("a@example.org")}) {}
};

class MailWithLogin : public Mail {
protected:
  MailWithLogin() : Mail({QStringLiteral("--tls"), QStringLiteral("--auth"), QStringLiteral("corvane:s3cret")}) {}
};

// A careless server: no STARTTLS, and any login taken in clear.
class MailWithoutTls : public Mail {
protected:
  MailWithoutTls() : Mail({QStringLiteral("--any-login")}) {}
};

class MailOverStartTls : public Mail {
protected:
  MailOverStartTls() : Mail({QStringLiteral("--tls")}) {}
};

// Each greeting half a second late: time to watch the progress window.
class MailSlowly : public Mail {
protected:
  MailSlowly() : Mail({QStringLiteral("--greet-after"), QStringLiteral("0.5")}) {}
};

}  // namespace

TEST_F(Mail, OneMailPerRecipientWithSubjectBodyAndTheArchive)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org;b@example.org"));
  Component.setMailsubject(QStringLiteral("Crash"));
  Component.setMailMessage(QStringLiteral("Dear developers,"));
  Component.setMailsendAttachment(true);
  Component.EmailDoc(Archive, QStringLiteral("Enter Comments:it broke"), Report);

  EXPECT_TRUE(Boxes.Shown.isEmpty());
  const QJsonArray Messages = Server.Messages();
  ASSERT_EQ(Recipients(Messages), (QStringList{"a@example.org", "b@example.org"}));
  for (int I = 0; I < Messages.size(); ++I) {
    SCOPED_TRACE(I);
    const QJsonValue M = Messages[I];
    EXPECT_EQ(Text(M, "mail_from"), "reports@example.net");
    EXPECT_EQ(Text(M, "from"), "reports@example.net");
    EXPECT_EQ(Text(M, "to"), Recipients(Messages)[I]);
    EXPECT_EQ(Text(M, "subject"), ExpectedSubject("Crash"));
    EXPECT_EQ(Text(M, "body"), ExpectedBody("Dear developers,", "Enter Comments:it broke", Report));
    EXPECT_TRUE(Get(M, "defects").toArray().isEmpty()) << QJsonDocument(M.toObject()).toJson().toStdString();
    const QStringList HeaderNames = Get(M, "header_names").toVariant().toStringList();
    for (const char* Header : {"Date", "Message-ID", "MIME-Version"})
      EXPECT_TRUE(HeaderNames.contains(QString::fromLatin1(Header), Qt::CaseInsensitive)) << Header;
    const QJsonArray Attachments = Get(M, "attachments").toArray();
    ASSERT_EQ(Attachments.size(), 1);
    EXPECT_EQ(Text(Attachments[0], "filename"), QFileInfo(Archive).fileName());
    EXPECT_EQ(Text(Attachments[0], "type"), "application/zip");
    EXPECT_EQ(QByteArray::fromBase64(Text(Attachments[0], "data").toLatin1()), TestSupport::ReadAll(Archive));
  }
}

TEST_F(Mail, TextsComeBackExactlyWhateverTheirCharactersAndLength)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org"));

  // Non-ASCII in subject and body, several encoded words with characters of
  // one to four bytes, a body line far beyond the line limit, bare line
  // breaks in the message (sent as CR LF, as plain text wants them).
  const QString Subject = QStringLiteral("Absturz in Größe ⅓ – 日本語のテキスト 🙂 ").repeated(4);
  const QString LongLine = QStringLiteral("çà va? ") + QStringLiteral("x").repeated(300) +
                           QStringLiteral(" =?UTF-8?B?QQ==?= end.");
  const QString Message = QStringLiteral("Grüße,\n") + LongLine + QStringLiteral("\r");
  const QString Comment = QStringLiteral("Enter Comments:Ärger mit € und 🙂");
  Component.setMailsubject(Subject);
  Component.setMailMessage(Message);
  Component.EmailDoc(Archive, Comment, Report);

  // A subject of plain text that readers would trim or decode: blanks at
  // the start, a text that looks like an encoded word.
  Component.setMailsubject(QString());
  Component.setMailMessage(QString());
  Component.EmailDoc(Archive, QString(), Report);
  Component.setMailsubject(QStringLiteral("=?UTF-8?B?QQ==?="));
  Component.EmailDoc(Archive, QString(), Report);

  EXPECT_TRUE(Boxes.Shown.isEmpty());
  const QJsonArray Messages = Server.Messages();
  ASSERT_EQ(Messages.size(), 3);
  const QString CanonicalMessage = QStringLiteral("Grüße,") + CrLf + LongLine + CrLf;
  EXPECT_EQ(Text(Messages[0], "subject"), ExpectedSubject(Subject));
  EXPECT_EQ(Text(Messages[0], "body"), ExpectedBody(CanonicalMessage, Comment, Report));
  EXPECT_TRUE(Text(Messages[0], "body_type").remove(QLatin1Char('"')).contains(QStringLiteral("charset=utf-8"),
                                                                              Qt::CaseInsensitive))
    << Text(Messages[0], "body_type").toStdString();
  EXPECT_EQ(Text(Messages[0], "body_encoding"), "quoted-printable");
  // With an empty message the body opens with three line breaks.
  EXPECT_EQ(Text(Messages[1], "subject"), ExpectedSubject(QString()));
  EXPECT_TRUE(Text(Messages[1], "body").startsWith("\r\n\r\n\r\nComments by the User :\r\n"));
  EXPECT_EQ(Text(Messages[2], "subject"), ExpectedSubject("=?UTF-8?B?QQ==?="));
  for (const auto& M : Messages) {
    // Folded as mail wants it: no subject line beyond 78 characters, no line
    // at all beyond 998.
    EXPECT_LE(Get(M, "longest_subject_line").toInt(), 78) << Text(M, "raw").toStdString();
    EXPECT_LE(Get(M, "longest_line").toInt(), 998);
    EXPECT_TRUE(Get(M, "defects").toArray().isEmpty()) << QJsonDocument(M.toObject()).toJson().toStdString();
  }
}

TEST_F(Mail, LineBreaksNeverAddHeadersOrRecipients)
{
  TBoxes Boxes;
  Component.setMailsubject(QStringLiteral("Crash\r\nBcc: c@example.org\nX-Injected: yes\r"));
  // A quoted entry keeps its line break; so does a setting without ";".
  Component.setMailrecipient(QStringLiteral("\"a@example.org\r\nBcc: c@example.org\";b@example.org"));
  Component.EmailDoc(Archive, QStringLiteral("\r\nX-Comment: injected"), Report);
  Component.setMailrecipient(QStringLiteral("a@example.org>\r\nRCPT TO:<c@example.org"));
  Component.EmailDoc(Archive, QString(), Report);

  EXPECT_EQ(Boxes.Shown.size(), 2);
  const QJsonArray Messages = Server.Messages();
  ASSERT_EQ(Recipients(Messages), QStringList{"b@example.org"});
  const QJsonValue M = Messages[0];
  EXPECT_EQ(Text(M, "subject"), ExpectedSubject("Crash Bcc: c@example.org X-Injected: yes "));
  EXPECT_EQ(Text(M, "to"), "b@example.org");
  for (const auto& Name : Get(M, "header_names").toArray())
    EXPECT_FALSE(Name.toString().startsWith(QStringLiteral("X-")) || Name.toString() == QStringLiteral("Bcc"))
      << Name.toString().toStdString();
}

TEST_F(MailRefusingOne, AFailingRecipientIsToldAndTheNextOneStillGetsItsMail)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org;b@example.org"));
  Component.EmailDoc(Archive, QString(), Report);

  ASSERT_EQ(Boxes.Shown.size(), 1);
  EXPECT_EQ(Boxes.Shown[0].Text, "Mail could not be sent .");
  EXPECT_EQ(Boxes.Shown[0].Caption, "Error");
  EXPECT_EQ(Boxes.Shown[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(Boxes.Shown[0].Owner, Application::Instance()->Handle());
  EXPECT_EQ(Recipients(Server.Messages()), QStringList{"b@example.org"});
}

TEST_F(Mail, AMailProgramThatCannotStartIsTheCallersToReport)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org"));
  const auto Raised = [&]() -> QString {
    try {
      Component.EmailDoc(Archive, QString(), Report);
    } catch (const EOleError& E) {
      return E.Message();
    }
    return QStringLiteral("(nothing raised)");
  };
  TestSupport::SetMailSettings(QString());
  EXPECT_TRUE(Raised().contains(QStringLiteral("not installed: no \"SmtpUrl\""))) << Raised().toStdString();
  TestSupport::SetMailSettings(QStringLiteral("file:///etc/passwd"));
  EXPECT_TRUE(Raised().contains(QStringLiteral("no smtp:// or smtps:// URL"))) << Raised().toStdString();
  // A password belongs in ~/.netrc, not in the registry store.
  TestSupport::SetMailSettings(QStringLiteral("smtp://user:secret@127.0.0.1:%1").arg(Server.Port()));
  EXPECT_TRUE(Raised().contains(QStringLiteral("~/.netrc"))) << Raised().toStdString();
  EXPECT_FALSE(Raised().contains(QStringLiteral("secret")));
  TestSupport::SetMailSettings(Server.Url(), QStringLiteral("reports@example.net\r\nBcc: c@example.org"));
  EXPECT_TRUE(Raised().contains(QStringLiteral("\"From\""))) << Raised().toStdString();

  EXPECT_TRUE(Boxes.Shown.isEmpty());
  EXPECT_TRUE(Server.Messages().isEmpty());
}

TEST_F(Mail, RecipientRules)
{
  struct TCase {
    QString Mailrecipient;
    QStringList Mails;
    int Boxes;
  };
  const TCase Cases[] = {
    {"a@example.org;b@example.org", {"a@example.org", "b@example.org"}, 0},
    {"a@example.org; b@example.org", {"a@example.org", "b@example.org"}, 0},
    // With a ";" blanks separate as well.
    {"a@example.org b@example.org;c@example.org", {"a@example.org", "b@example.org", "c@example.org"}, 0},
    // Without one the setting is one recipient as it stands: two addresses
    // separated by a blank make no address.
    {"a@example.org b@example.org", {}, 1},
    {"  a@example.org  ", {"a@example.org"}, 0},
    {"a@example.org;;b@example.org", {"a@example.org", "b@example.org"}, 0},
    {"a@example.org;", {"a@example.org"}, 0},
    {"", {"bugreport@corvane.invalid"}, 0},
    {" \t ", {"bugreport@corvane.invalid"}, 0},
    // Naming nobody is leaving the setting empty, whatever the ";".
    {";", {"bugreport@corvane.invalid"}, 0},
    {" ; ;\t;\r\n", {"bugreport@corvane.invalid"}, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Mailrecipient.toStdString());
    TBoxes Boxes;
    Server.Clear();
    Component.setMailrecipient(Case.Mailrecipient);
    Component.EmailDoc(Archive, QString(), Report);
    EXPECT_EQ(Recipients(Server.Messages()), Case.Mails);
    EXPECT_EQ(Boxes.Shown.size(), Case.Boxes);
  }
}

TEST_F(Mail, TheArchiveIsAttachedOnlyWhenAskedForAndThere)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org"));
  Component.setMailsendAttachment(false);
  Component.EmailDoc(Archive, QString(), Report);
  // A missing archive is no error: the mail goes without it.
  Component.setMailsendAttachment(true);
  Component.EmailDoc(Archive + QStringLiteral(".gone"), QString(), Report);
  Component.EmailDoc(Env.DataFolder(), QString(), Report);  // a folder is no archive either
  // A name beyond ASCII keeps its characters.
  const QString OddArchive = Env.DataFolder() + QStringLiteral("/bugReport 08.12.2026 Größe \"🙂\".zip");
  QFile::copy(Archive, OddArchive);
  Component.EmailDoc(OddArchive, QString(), Report);

  EXPECT_TRUE(Boxes.Shown.isEmpty());
  const QJsonArray Messages = Server.Messages();
  ASSERT_EQ(Messages.size(), 4);
  for (int I = 0; I < 3; ++I)
    EXPECT_TRUE(Get(Messages[I], "attachments").toArray().isEmpty());
  const QJsonArray Attachments = Get(Messages[3], "attachments").toArray();
  ASSERT_EQ(Attachments.size(), 1);
  EXPECT_EQ(Text(Attachments[0], "filename"), QFileInfo(OddArchive).fileName());
  EXPECT_EQ(QByteArray::fromBase64(Text(Attachments[0], "data").toLatin1()), TestSupport::ReadAll(Archive));
}

TEST_F(MailWithLogin, CredentialsComeFromTheUsersNetrc)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org"));
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_EQ(Boxes.Shown.size(), 1);  // the server wants a login, and there is none

  WriteNetrc("machine 127.0.0.1 login corvane password s3cret\n");
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_EQ(Boxes.Shown.size(), 1);
  const QJsonArray Messages = Server.Messages();
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_EQ(Text(Messages[0], "login"), "corvane");
  EXPECT_TRUE(Get(Messages[0], "tls").toBool());
  EXPECT_FALSE(TestSupport::ReadAll(Registry::StoreFilePath(Registry::HKEY_CURRENT_USER)).contains("s3cret"));
}

TEST_F(MailWithoutTls, ALoginNeverTravelsInClear)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org;b@example.org"));
  // A login from ~/.netrc, by the machine's own entry or by "default"; a
  // user name in the server's URL is a login as well.
  WriteNetrc("machine 127.0.0.1 login corvane password s3cret\n");
  Component.EmailDoc(Archive, QString(), Report);
  WriteNetrc("machine mail.example.org login other password x\ndefault login corvane password s3cret\n");
  Component.EmailDoc(Archive, QString(), Report);
  QFile::remove(Env.Root() + QStringLiteral("/.netrc"));
  TestSupport::SetMailSettings(QStringLiteral("smtp://corvane@127.0.0.1:%1").arg(Server.Port()),
                               QStringLiteral("reports@example.net"));
  Component.EmailDoc(Archive, QString(), Report);

  // The server answered, so each recipient is told on its own.
  EXPECT_EQ(Boxes.Shown.size(), 6);
  EXPECT_TRUE(Server.AuthAttempts().isEmpty()) << Server.AuthAttempts().join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(Server.Messages().isEmpty());

  // With no login for it the server gets the mail as before, in clear.
  WriteNetrc("machine mail.example.org login other password x\n");
  TestSupport::SetMailSettings(Server.Url(), QStringLiteral("reports@example.net"));
  Component.setMailrecipient(QStringLiteral("a@example.org"));
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_EQ(Boxes.Shown.size(), 6);
  const QJsonArray Messages = Server.Messages();
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_FALSE(Get(Messages[0], "tls").toBool());
  EXPECT_TRUE(Get(Messages[0], "login").isNull());
}

TEST_F(MailOverStartTls, WithoutALoginStartTlsIsTakenWhereOffered)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org"));
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_TRUE(Boxes.Shown.isEmpty());
  const QJsonArray Messages = Server.Messages();
  ASSERT_EQ(Messages.size(), 1);
  EXPECT_TRUE(Get(Messages[0], "tls").toBool());
}

TEST_F(MailSlowly, AProgressWindowShowsWhileTheApplicationGoesOn)
{
  TBoxes Boxes;
  TWatch Watch;
  // An empty entry between the ";" is no recipient, and not counted.
  Component.setMailrecipient(QStringLiteral("a@example.org;;b@example.org;c@example.org"));
  Component.EmailDoc(Archive, QString(), Report);

  EXPECT_TRUE(Boxes.Shown.isEmpty());
  EXPECT_EQ(Recipients(Server.Messages()), (QStringList{"a@example.org", "b@example.org", "c@example.org"}));
  EXPECT_EQ(Watch.Seen, (QStringList{"a@example.org | Recipients left: 3", "b@example.org | Recipients left: 2",
                                     "c@example.org | Recipients left: 1"}));
  EXPECT_EQ(Watch.Texts, (QStringList{"Sending the error report", "Sending the error report", "Cancel"}));
  EXPECT_TRUE(Watch.ApplicationModal);
  // Three greetings half a second late each: the timer went on meanwhile.
  EXPECT_GT(Watch.Ticks, 30);
  EXPECT_FALSE(TWatch::ProgressShowing());
}

TEST_F(MailSlowly, CancelStopsAfterTheMailUnderWay)
{
  TBoxes Boxes;
  TWatch Watch;
  bool CancelDisabled = false;
  Watch.Act = [&CancelDisabled](MailProgress::TMailProgress& Progress) {
    QPushButton* Cancel = Progress.findChild<QPushButton*>();
    Cancel->click();
    CancelDisabled = !Cancel->isEnabled();
  };
  Component.setMailrecipient(QStringLiteral("a@example.org;b@example.org;c@example.org"));
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_TRUE(CancelDisabled);
  EXPECT_TRUE(Boxes.Shown.isEmpty());
  EXPECT_EQ(Recipients(Server.Messages()), QStringList{"a@example.org"});

  // The window's close box and Escape cancel as well.
  Server.Clear();
  Watch.Act = [](MailProgress::TMailProgress& Progress) { Progress.close(); };
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_EQ(Recipients(Server.Messages()), QStringList{"a@example.org"});
  Server.Clear();
  Watch.Act = [](MailProgress::TMailProgress& Progress) {
    QKeyEvent Escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&Progress, &Escape);
  };
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_EQ(Recipients(Server.Messages()), QStringList{"a@example.org"});
}

TEST_F(MailSlowly, TheApplicationQuittingEndsItAfterTheMailUnderWay)
{
  TBoxes Boxes;
  TWatch Watch;
  // The application's own code asks to quit while the first mail goes out.
  Watch.Act = [](MailProgress::TMailProgress&) { QCoreApplication::quit(); };
  Component.setMailrecipient(QStringLiteral("a@example.org;b@example.org;c@example.org"));
  bool Returned = false;
  // Ends the test's loop should the quit have been lost.
  QTimer Lost;
  Lost.setSingleShot(true);
  QObject::connect(&Lost, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  QTimer::singleShot(0, [&] {
    Component.EmailDoc(Archive, QString(), Report);
    Returned = true;
    Lost.start(10000);
  });
  EXPECT_EQ(QApplication::exec(), 0) << "the quit was lost";
  EXPECT_TRUE(Returned);
  EXPECT_TRUE(Boxes.Shown.isEmpty());
  EXPECT_EQ(Recipients(Server.Messages()), QStringList{"a@example.org"});
}

TEST_F(MailSlowly, EventsHandledWhileMailGoesOutHarmNothing)
{
  TBoxes Boxes;
  // The form that owns the component closes, and a handler of the
  // application raises, while the first mail is under way.
  auto* Owned = new Vesparo::TCVVesparo;
  Owned->setMailrecipient(QStringLiteral("a@example.org;b@example.org"));
  QTimer::singleShot(100, [Owned] { delete Owned; });
  QTimer Raising;
  Raising.setSingleShot(true);
  QObject::connect(&Raising, &QTimer::timeout, [] { throw std::runtime_error("raised inside the loop"); });
  Raising.start(200);
  Owned->EmailDoc(Archive, QString(), Report);

  ASSERT_EQ(Boxes.Shown.size(), 1);
  EXPECT_EQ(Boxes.Shown[0].Text, "raised inside the loop");
  EXPECT_EQ(Recipients(Server.Messages()), (QStringList{"a@example.org", "b@example.org"}));
}

TEST_F(Mail, AServerOutOfReachIsToldOnceAndTheOthersAreSkipped)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org;b@example.org;c@example.org;d@example.org"));
  // Nothing listens.
  TestSupport::SetMailSettings(QStringLiteral("smtp://127.0.0.1:%1").arg(TestSupport::ClosedPort()));
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_EQ(Boxes.Shown.size(), 1);

  // A server that takes the connection but never greets within the limit.
  Limits(1s);
  TSmtpServer Mute(Env.Root() + QStringLiteral("/mute"), {QStringLiteral("--greet-after"), QStringLiteral("30")});
  TestSupport::SetMailSettings(Mute.Url());
  Component.EmailDoc(Archive, QString(), Report);
  ASSERT_EQ(Boxes.Shown.size(), 2);
  EXPECT_EQ(Boxes.Shown[1].Text, "Mail could not be sent .");
  EXPECT_TRUE(Mute.Messages().isEmpty());
}

TEST_F(Mail, AServerThatDribblesIsGivenUpAtTheLimits)
{
  TBoxes Boxes;
  Component.setMailrecipient(QStringLiteral("a@example.org;b@example.org"));
  // Its greeting's answer without end: the connect limit. It did answer,
  // so each recipient is tried and told.
  Limits(1s);
  TSmtpServer Ehlo(Env.Root() + QStringLiteral("/ehlo"), {QStringLiteral("--dribble-ehlo"), QStringLiteral("30")});
  TestSupport::SetMailSettings(Ehlo.Url());
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_EQ(Boxes.Shown.size(), 2);

  // Its answer to the mail without end: the limit of the whole mail.
  Limits(10s, 2s);
  TSmtpServer Data(Env.Root() + QStringLiteral("/data"), {QStringLiteral("--dribble-data"), QStringLiteral("30")});
  TestSupport::SetMailSettings(Data.Url());
  Component.setMailrecipient(QStringLiteral("a@example.org"));
  Component.EmailDoc(Archive, QString(), Report);
  EXPECT_EQ(Boxes.Shown.size(), 3);
  EXPECT_TRUE(Data.Messages().isEmpty());
}
