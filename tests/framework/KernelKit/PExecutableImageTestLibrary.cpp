// The code that PExecutableImageTest places into bundle folders and loads.

extern "C" __attribute__((visibility("default"))) int vaxo_image_probe(int value)
{
    return 2 * value + 1;
}
