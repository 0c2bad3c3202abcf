// Seeds the benchmark library into the data folder named by KV_DATA_DIR (for the window runs).
import { seedLibrary } from './seed-library';

seedLibrary(process.env.KV_DATA_DIR!);
