// The command line's publish to an S3 bucket beside rclone and the aws CLI, on a RADOS Gateway
// started on 127.0.0.1 for the bench.
#pragma once

#include <QString>

// Runs the comparison (1,000 x 10 KB and 10 x 100 MB, `rounds` rounds, the subjects alternating)
// and prints its figures; `program` is the sitelark to run, `work` a folder of the bench's own.
// False when the gateway did not start.
bool compareOnS3(const QString &program, const QString &work, int rounds);
