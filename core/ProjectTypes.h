// The few plain values of the project model that the layers below the
// project (geometry, the image grid) share with it.
#pragma once

namespace rovane {

struct CDPointValue {
  double x = 0.0;
  double y = 0.0;
};

enum ProjectType : int {
  kTypeImageStitching = 0,
  kTypePhotoStitching = 1,
  kTypeLensWizard2 = 2,
  kTypeLensWizard3 = 3,
  kTypeCropping = 4,
  kType360Wrapping = 5,
  kTypeNone = 6,
};

}  // namespace rovane
