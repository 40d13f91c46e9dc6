// The Publish Site dialog with an s3:// prefix, driven like a user against Ceph's RADOS Gateway:
// the endpoint and region fields only for such a prefix, the check and the run, the bucket's
// objects, a refusal in the dialog's messages.
#include "publishdialogtest.h"
#include "rgwsuite.h"

#include "credentials/credentialssource.h"
#include "s3/s3bucket.h"
#include "s3/s3crypto.h"
#include "s3/sigv4signer.h"
#include "settings/settingsstore.h"
#include "transfer/credentialskeeper.h"

#include "httpclient.h"

#include <QSignalSpy>
#include <QTest>

namespace {

class PublishDialogS3 : public RgwSuite
{
protected:
    void SetUp() override
    {
        RgwSuite::SetUp();
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
        qputenv("AWS_ACCESS_KEY_ID", peer->accessKey());
        qputenv("AWS_SECRET_ACCESS_KEY", peer->secretKey());
        store = std::make_unique<SettingsStore>(m_ini.file("sitelark.ini"));
        store->SaveSettings();
        source.setNetrcPath(m_ini.file("netrc"));
        keeper = std::make_unique<CredentialsKeeper>(*store, source);
        dialog = std::make_unique<PublishDialog>(*store, source, *keeper);
        dialog->present();
    }
    void TearDown() override
    {
        dialog.reset();
        qunsetenv("AWS_ACCESS_KEY_ID");
        qunsetenv("AWS_SECRET_ACCESS_KEY");
        qunsetenv("XDG_STATE_HOME");
    }
    // Clicks and waits for the check's plan or the run's end (the keys are found first).
    void clickAndWaitFor(QPushButton *button, bool run)
    {
        QSignalSpy planned(&dialog->session(), &PublishSession::planned);
        QSignalSpy finished(&dialog->session(), &PublishSession::finished);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (run ? finished.count() : planned.count()) > 0 && !dialog->session().busy();
            },
            60000));
    }
    HttpAnswer send(const S3Request &request, const QByteArray &body = {}) const
    {
        QList<QPair<QByteArray, QByteArray>> headers = request.headers;
        headers += SigV4Signer(S3Credentials(peer->accessKey(), peer->secretKey()), "us-east-1")
                       .sign(request, QDateTime::currentDateTimeUtc());
        return httpRequest(peer->port(), request.method, request.target(), body, headers);
    }
    bool planShows(const QString &text) const
    {
        const QAbstractItemModel &model = dialog->planModel();
        for (int row = 0; row < model.rowCount(); ++row)
            for (int column = 0; column < model.columnCount(); ++column)
                if (model.index(row, column).data().toString() == text)
                    return true;
        return false;
    }
    QString messages() const { return publishControls(*dialog).Messages->toPlainText(); }

    TempDir m_site, m_state, m_ini;
    std::unique_ptr<SettingsStore> store;
    CredentialsSource source{nullptr};
    std::unique_ptr<CredentialsKeeper> keeper;
    std::unique_ptr<PublishDialog> dialog;
};

TEST_F(PublishDialogS3, ABucketIsCheckedAndPublished)
{
    const S3Bucket bucket(*S3Endpoint::parse(peer->endpoint(), "us-east-1"), "dialog");
    ASSERT_EQ(send(bucket.createBucket()).status, 200);
    m_site.write("index.html", "home");
    m_site.write(QString::fromUtf8("caf\xc3\xa9/page.html"), "page");
    const PublishControls ui = publishControls(*dialog);
    auto *endpoint = dialog->findChild<QLineEdit *>("S3Endpoint");
    auto *region = dialog->findChild<QLineEdit *>("S3Region");
    ASSERT_TRUE(endpoint && region);
    ui.Prefix->setText("http://127.0.0.1/site/");
    EXPECT_FALSE(endpoint->isEnabled());
    EXPECT_TRUE(ui.Atomic->isEnabled());
    ui.Folder->setText(m_site.path());
    ui.Prefix->setText("s3://dialog/www/");
    EXPECT_TRUE(endpoint->isEnabled());
    EXPECT_TRUE(region->isEnabled());
    EXPECT_FALSE(ui.Atomic->isEnabled()) << "an object is replaced whole";
    endpoint->setText(peer->endpoint());

    clickAndWaitFor(ui.Check, false);
    EXPECT_EQ(dialog->planModel().rowCount(), 2) << messages().toStdString();
    EXPECT_EQ(send(bucket.headObject("www/index.html")).status, 404) << "a check sends nothing";

    clickAndWaitFor(ui.Publish, true);
    EXPECT_TRUE(ui.Summary->text().startsWith("2 sent")) << ui.Summary->text().toStdString();
    EXPECT_EQ(send(bucket.getObject("www/index.html")).body, "home");
    EXPECT_EQ(send(bucket.getObject("www/caf\xc3\xa9/page.html")).body, "page");

    // The check reads the bucket's listing as the run does: another hand's edit is a conflict.
    const QByteArray theirs = "a colleague's";
    ASSERT_EQ(send(bucket.putObject("www/index.html", s3crypto::sha256(theirs),
                                    s3crypto::md5(theirs), "text/html"),
                   theirs)
                  .status,
              200);
    m_site.write("index.html", "home again");
    clickAndWaitFor(ui.Check, false);
    EXPECT_TRUE(planShows("conflict")) << messages().toStdString();
    EXPECT_FALSE(planShows("send"));

    ui.Prefix->setText("s3://nosuchbucket/");
    clickAndWaitFor(ui.Publish, true);
    EXPECT_TRUE(messages().contains("NoSuchBucket")) << messages().toStdString();
    EXPECT_FALSE(messages().contains(QString::fromLatin1(peer->secretKey())));
}

TEST_F(PublishDialogS3, AnS3PrefixThatCannotBeUsedIsSaid)
{
    const PublishControls ui = publishControls(*dialog);
    ui.Folder->setText(m_site.path());
    ui.Prefix->setText("s3://a/");
    QTest::mouseClick(ui.Check, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !messages().isEmpty(); }, 5000));
    EXPECT_FALSE(dialog->session().busy());
    EXPECT_TRUE(messages().contains("bucket")) << messages().toStdString();
}

} // namespace
